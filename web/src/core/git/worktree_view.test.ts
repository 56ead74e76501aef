import { describe, expect, it } from 'vitest';
import type { PrContext, PullRequest, WorktreeStatus } from './git_records';
import { chipBranch, chipCount, mergeNotice, offerBody, offerText, offerTitle, somethingToSend, worktreeLine } from './worktree_view';

const status = (change: Partial<WorktreeStatus> = {}): WorktreeStatus => ({ branch: 'kestrova/ana', target: 'main', ahead: 0, changed: 0, conflicts: 0, ...change });
const PR: PullRequest = { number: 7, url: 'u', title: 't', state: 'OPEN', draft: false, checks: { passed: 0, failed: 2, pending: 0 } };
const CONTEXT: PrContext = { branch: 'kestrova/ana', base: 'main', ahead: 0, unpushed: 0, changes: 0, problem: null, suggested: '', pr: null };

describe('the worktree chip and menu', () => {
  it.each([
    { given: status({ ahead: 2, changed: 1, conflicts: 3 }), count: 3, line: '3 arquivos em conflito · PR: 2 checks falharam', pr: PR },
    { given: status({ conflicts: 1 }), count: 1, line: '1 arquivo em conflito', pr: null },
    { given: status({ ahead: 2, changed: 1 }), count: 3, line: '2 commits · 1 arquivo alterado', pr: null },
    { given: status({ ahead: 1 }), count: 1, line: '1 commit · 0 arquivos alterados · PR: 2 checks falharam', pr: PR },
    { given: status(), count: null, line: '0 commits · 0 arquivos alterados', pr: { ...PR, checks: { passed: 0, failed: 0, pending: 0 } } },
  ])('counts $count and reads "$line"', ({ given, count, line, pr }) => {
    expect(chipCount(given)).toBe(count);
    expect(worktreeLine(given, pr)).toBe(line);
  });

  it('shows the branch without its prefix', () => {
    expect(chipBranch('kestrova/ana')).toBe('ana');
    expect(chipBranch('feat/kestrova/x')).toBe('feat/kestrova/x');
  });

  it.each([
    { result: { outcome: 'merged', commits: 1, target: 'main' }, text: '1 commit levado para main.', kind: 'info' },
    { result: { outcome: 'merged', commits: 3, target: 'dev' }, text: '3 commits levados para dev.', kind: 'info' },
    { result: { outcome: 'nothing', target: 'main' }, text: 'Nada novo para levar a main.', kind: 'info' },
    {
      result: { outcome: 'conflicts', target: 'main', files: ['a.ts'], sentToAgent: true },
      text: 'Conflitos com main em 1 arquivo: Ana vai resolver. Depois, clique em Trazer mudanças de novo.',
      kind: 'warning',
    },
    {
      result: { outcome: 'conflicts', target: 'main', files: ['a.ts', 'b.ts'], sentToAgent: false },
      text: 'Conflitos com main em 2 arquivos. Abra a sessão para Ana resolver e clique em Trazer mudanças de novo.',
      kind: 'warning',
    },
  ])('a merge that gives $result.outcome says "$text"', ({ result, text, kind }) => {
    expect(mergeNotice(result, 'Ana')).toEqual({ text, kind });
  });
});

describe('the pull-request offer', () => {
  const long = (length: number) => 'a'.repeat(length - 2) + ' b';
  it.each([
    { task: '\n  \n  Corrige a busca  \nDepois os testes', title: 'Corrige a busca' },
    { task: long(72), title: long(72) },
    { task: long(73), title: `${'a'.repeat(71)}…` },
    // Trailing blanks of the cut are dropped before the ellipsis.
    { task: `${'a'.repeat(70)} ${'b'.repeat(10)}`, title: `${'a'.repeat(70)}…` },
    { task: '', title: '' },
  ])('takes the title "$title"', ({ task, title }) => {
    expect(offerTitle(task)).toBe(title);
  });

  it.each([
    { task: ' Corrige a busca ', answer: 'KESTROVA_IMPLEMENTED\nFeito: índice novo.\n', body: '## Tarefa\n\nCorrige a busca\n\n## Resumo\n\nFeito: índice novo.' },
    { task: 'Corrige', answer: 'Feito.\n  KESTROVA_TESTS_PASSED  \nFim', body: '## Tarefa\n\nCorrige\n\n## Resumo\n\nFeito.\nFim' },
    { task: '', answer: 'Feito.', body: '## Resumo\n\nFeito.' },
    { task: 'Corrige', answer: ' KESTROVA_NO_CHANGES ', body: '## Tarefa\n\nCorrige' },
    // A marker inside a sentence is the agent's text.
    { task: 'x', answer: 'Usei KESTROVA_X aqui', body: '## Tarefa\n\nx\n\n## Resumo\n\nUsei KESTROVA_X aqui' },
  ])('builds the body of $answer', ({ task, answer, body }) => {
    expect(offerBody(task, answer)).toBe(body);
  });

  it.each([
    { name: 'changes', context: { ...CONTEXT, changes: 1 }, offered: true },
    { name: 'commits ahead without a pull request', context: { ...CONTEXT, ahead: 2 }, offered: true },
    { name: 'an open pull request with everything pushed, even when ahead', context: { ...CONTEXT, ahead: 2, pr: PR }, offered: false },
    { name: 'an open pull request with unpushed commits', context: { ...CONTEXT, unpushed: 1, pr: PR }, offered: true },
    { name: 'a problem', context: { ...CONTEXT, changes: 1, problem: 'Sem GitHub.' }, offered: false },
    { name: 'nothing at all', context: CONTEXT, offered: false },
  ])('offers with $name: $offered', ({ context, offered }) => {
    expect(somethingToSend(context)).toBe(offered);
  });

  it('asks to open or to send to the open pull request', () => {
    expect(offerText(null)).toBe('Tarefa concluída. Abrir um PR com as mudanças?');
    expect(offerText(PR)).toBe('Tarefa concluída. Enviar as mudanças para o PR #7?');
  });
});
