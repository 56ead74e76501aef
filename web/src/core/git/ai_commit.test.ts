import { describe, expect, it } from 'vitest';
import type { ProviderListing } from '../commands/accounts';
import {
  blankMessage,
  canCommit,
  canPushAfter,
  canUndo,
  commitButton,
  commitInputs,
  doneLine,
  doneToast,
  fileStatusLabel,
  modelChoices,
  moveFile,
  NEW_COMMIT,
  reviewFromPlan,
  reviewIntro,
  setupIntro,
  toolChoices,
  toolName,
  workingNotice,
  type Result,
  type Review,
} from './ai_commit';
import type { CommitOutcome, CommitPlan, RepoStatus } from './git_records';

const PLAN: CommitPlan = {
  fingerprint: 'f'.repeat(40),
  files: [
    { path: 'a.txt', status: 'M' },
    { path: 'b.txt', status: 'A' },
    { path: 'c.txt', status: 'D' },
  ],
  commits: [
    { message: 'Primeiro', summary: 'Muda a.', files: ['a.txt', 'b.txt'] },
    { message: 'Segundo', summary: '', files: ['c.txt'] },
  ],
};

const files = (review: Review) => review.commits.map((commit) => [commit.id, commit.files]);

describe('the reviewed commits', () => {
  const start = reviewFromPlan(PLAN, 4);

  it('take ids from the dialog counter and start included', () => {
    expect(start.commits.map(({ id, include }) => [id, include])).toEqual([
      [4, true],
      [5, true],
    ]);
    expect(start.next).toBe(6);
  });

  it.each([
    ['to another commit', 'a.txt', 5, [[4, ['b.txt']], [5, ['c.txt', 'a.txt']]], 6],
    ['to its own commit, which changes nothing', 'a.txt', 4, [[4, ['a.txt', 'b.txt']], [5, ['c.txt']]], 6],
    ['to a new commit at the end', 'b.txt', NEW_COMMIT, [[4, ['a.txt']], [5, ['c.txt']], [6, ['b.txt']]], 7],
    ['the only file to a new commit, dropping the emptied one', 'c.txt', NEW_COMMIT, [[4, ['a.txt', 'b.txt']], [6, ['c.txt']]], 7],
    ['the only file to another commit, dropping the emptied one', 'c.txt', 4, [[4, ['a.txt', 'b.txt', 'c.txt']]], 6],
    ['to a commit that is gone, which changes nothing', 'a.txt', 9, [[4, ['a.txt', 'b.txt']], [5, ['c.txt']]], 6],
  ] as const)('move a file %s', (_case, path, target, expected, next) => {
    const moved = moveFile(start, path, target);
    expect(files(moved)).toEqual(expected);
    expect(moved.next).toBe(next);
  });

  it('never reuse an id once its commit was dropped', () => {
    const once = moveFile(start, 'c.txt', NEW_COMMIT);
    const twice = moveFile(once, 'c.txt', NEW_COMMIT);
    expect(files(twice)).toEqual([
      [4, ['a.txt', 'b.txt']],
      [7, ['c.txt']],
    ]);
  });

  it.each([
    ['all included with messages', [['Um', true], ['Dois', true]], true, false, 'Fazer 2 commits'],
    ['one left out', [['Um', true], ['', false]], true, false, 'Fazer 1 commit'],
    ['none included', [['Um', false], ['Dois', false]], false, false, 'Fazer 0 commits'],
    ['an included blank message', [['Um', true], [' \n', true]], false, true, 'Fazer 2 commits'],
  ] as const)('with %s can commit or not', (_case, commits, allowed, blank, label) => {
    const review: Review = { commits: commits.map(([message, include], id) => ({ id, message, summary: '', files: [`${id}`], include })), next: 2 };
    expect(canCommit(review)).toBe(allowed);
    expect(blankMessage(review)).toBe(blank);
    expect(commitButton(review, 'review', true)).toBe(label);
  });

  it('send only the included commits, in order, as message and files', () => {
    const review = { ...start, commits: [{ ...start.commits[0], include: false }, start.commits[1]] };
    expect(commitInputs(review)).toEqual([{ message: 'Segundo', files: ['c.txt'] }]);
  });

  it('read in counted words', () => {
    expect(reviewIntro(start, PLAN)).toBe(
      '2 commits propostos para 3 arquivos, na ordem em que serão feitos. Edite as mensagens, mova arquivos ou desmarque o que não quer commitar agora.',
    );
    const single = moveFile(start, 'c.txt', 4);
    expect(reviewIntro(single, { ...PLAN, files: PLAN.files.slice(0, 1) })).toMatch(/^1 commit proposto para 1 arquivo, /);
    expect(commitButton(start, 'committing', true)).toBe('Commitando e enviando…');
    expect(commitButton(start, 'committing', false)).toBe('Commitando…');
  });
});

describe('the AI choices', () => {
  const provider = (change: Partial<ProviderListing> = {}): ProviderListing => ({
    id: 'ds',
    name: 'DeepSeek',
    baseUrl: 'https://api.deepseek.com/v1',
    model: 'deepseek-chat',
    hasKey: true,
    ...change,
  });

  it('list the tools, the providers, a removed chosen provider and the add entry', () => {
    const options = toolChoices([provider(), provider({ id: 'lo', name: 'Local', baseUrl: 'http://127.0.0.1:11434/v1', model: 'qwen', hasKey: false })], 'api:gone', true);
    expect(options.map(({ value, label, description, disabled }) => [value, label, description ?? '', !!disabled])).toEqual([
      ['claude', 'Claude Code', 'CLI instalada', false],
      ['codex', 'Codex', 'CLI instalada', false],
      ['api:ds', 'DeepSeek', 'deepseek-chat · api.deepseek.com', false],
      ['api:lo', 'Local', 'qwen · 127.0.0.1:11434 · sem key', false],
      ['api:gone', 'Provedor removido', '', true],
      ['__add-provider', 'Adicionar provedor por API key…', 'DeepSeek, OpenAI, OpenRouter, Gemini, Ollama…', false],
    ]);
    // Until the list came, a chosen provider is not taken for removed.
    expect(toolChoices([], 'api:ds', false).map((option) => option.label)).not.toContain('Provedor removido');
  });

  it('offer the models of each command-line tool, keeping a chosen Codex model', () => {
    expect(modelChoices('claude', [], '').map((option) => [option.value, option.label, option.description ?? ''])).toEqual([
      ['', 'Padrão da CLI', ''],
      ['haiku', 'Haiku', 'Mais rápido e barato'],
      ['sonnet', 'Sonnet', ''],
      ['opus', 'Opus', ''],
    ]);
    const catalog = [{ model: 'gpt-5', displayName: 'GPT-5', supportedReasoningEfforts: [] }];
    expect(modelChoices('codex', catalog, 'o-velho').map((option) => [option.value, option.label, option.description ?? ''])).toEqual([
      ['', 'Padrão da CLI', ''],
      ['gpt-5', 'GPT-5', 'gpt-5'],
      ['o-velho', 'o-velho', ''],
    ]);
  });

  it.each([
    ['claude', 'Claude Code'],
    ['codex', 'Codex'],
    ['api:ds', 'DeepSeek'],
    ['api:gone', 'provedor'],
  ])('name %s as %s while analysing', (tool, name) => {
    expect(toolName(tool, [provider()])).toBe(name);
  });
});

describe('the dialog texts', () => {
  it.each([
    [1, 'A IA lê a 1 alteração e os últimos commits, propõe como separá-la e escreve'],
    [3, 'A IA lê as 3 alterações e os últimos commits, propõe como separá-las e escreve'],
    [1200, 'A IA lê as 1.200 alterações e os últimos commits, propõe como separá-las e escreve'],
  ])('tell what the AI reads of %s changes in singular or plural', (changes, start) => {
    expect(setupIntro(changes)).toMatch(new RegExp(`^${start} as mensagens no estilo do repositório\\. `));
  });

  it.each([
    ['A', 'novo'],
    ['M', 'alterado'],
    ['D', 'removido'],
    ['R', 'renomeado'],
    ['T', 'tipo'],
    ['C', 'C'],
    [undefined, 'alterado'],
  ])('label the status %s as %s', (status, label) => {
    expect(fileStatusLabel(status === undefined ? undefined : { path: 'x', status })).toBe(label);
  });

  it.each([
    [['Ana'], 'Ana está trabalhando neste repositório. A análise pode pegar arquivos pela metade.'],
    [['Ana', 'Bia'], 'Ana, Bia estão trabalhando neste repositório. A análise pode pegar arquivos pela metade.'],
  ])('warn about %j working', (names, text) => {
    expect(workingNotice(names)).toBe(text);
  });

  const status: RepoStatus = { root: '/r', name: 'loja', branch: 'main', upstream: null, ahead: 1, behind: 0, changes: 0, paths: [] };
  const outcome = (change: Partial<CommitOutcome>): CommitOutcome => ({
    base: 'b'.repeat(40),
    created: [{ hash: 'a'.repeat(40), message: 'Um' }],
    pushed: false,
    error: null,
    status,
    ...change,
  });
  const result = (change: Partial<CommitOutcome>, marks: Partial<Result> = {}): Result => ({ outcome: outcome(change), pushed: !!change.pushed, undone: false, ...marks });

  it.each<[string, Partial<CommitOutcome>, Partial<Result>, string, string, boolean, boolean]>([
    ['one commit, kept local', {}, {}, 'loja: 1 commit criado.', 'Commits criados localmente, sem push.', true, true],
    ['two pushed', { created: [{ hash: '1', message: 'a' }, { hash: '2', message: 'b' }], pushed: true }, {}, 'loja: 2 commits criados e enviados.', 'Enviados para origin/main.', false, false],
    ['pushed afterwards', {}, { pushed: true }, 'loja: 1 commit criado.', 'Enviados para origin/main.', false, false],
    ['undone', {}, { undone: true }, 'loja: 1 commit criado.', 'Commits desfeitos. As alterações continuam nos arquivos.', false, false],
    ['none created', { created: [], error: 'O commit falhou.' }, {}, 'loja: 0 commits criados.', 'Nenhum commit foi criado.', false, false],
    ['the first commit of a repository', { base: null }, {}, 'loja: 1 commit criado.', 'Commits criados localmente, sem push.', false, true],
  ])('after %s', (_case, change, marks, toast, line, undo, push) => {
    const done = result(change, marks);
    expect(doneToast('loja', done.outcome)).toBe(toast);
    expect(doneLine(done, 'origin/main')).toBe(line);
    expect(canUndo(done)).toBe(undo);
    expect(canPushAfter(done)).toBe(push);
  });

  it('names origin when the branch has no upstream', () => {
    expect(doneLine(result({ pushed: true }), null)).toBe('Enviados para origin.');
  });
});
