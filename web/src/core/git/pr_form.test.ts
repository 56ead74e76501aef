import { describe, expect, it } from 'vitest';
import { checksSummary, type PrContext, type PullRequest } from './git_records';
import { fieldsFromContext, nothingText, prForm, prRequest, routeLine, sendSummary, type PrFields } from './pr_form';

const PR: PullRequest = { number: 7, url: 'https://github.com/o/r/pull/7', title: 'Busca nova', state: 'OPEN', draft: false, checks: { passed: 0, failed: 0, pending: 0 } };
const context = (change: Partial<PrContext> = {}): PrContext => ({
  branch: 'feat/busca',
  base: 'main',
  ahead: 2,
  unpushed: 0,
  changes: 0,
  problem: null,
  suggested: 'kestrova/busca',
  pr: null,
  ...change,
});
const FIELDS: PrFields = { title: '', body: '', target: '', newBranch: '', draft: false };

// The dialog's fields right after the context was read, with the user's typing on top.
function opened(read: PrContext, typed: Partial<PrFields> = {}, isolated = false) {
  const fields = { ...fieldsFromContext(read, FIELDS, ''), ...typed };
  const form = prForm({ context: read, fields, isolated, busy: false });
  return { fields, form };
}

describe('the pull-request dialog', () => {
  it.each([
    {
      name: 'on the base branch it proposes the suggested branch and sends it',
      read: context({ branch: 'main', ahead: 0, changes: 1 }),
      typed: { title: 'Busca' },
      expected: { newBranchNeeded: true, nothingToSend: false, blocked: false, pushBranch: 'kestrova/busca' },
      route: 'Você está em main. O PR sai de um branch novo:',
      summary: 'Commita 1 arquivo, envia kestrova/busca e abre o PR para main.',
    },
    {
      name: 'a detached HEAD needs a new branch',
      read: context({ branch: '' }),
      typed: { title: 'Busca' },
      expected: { newBranchNeeded: true, blocked: false, pushBranch: 'kestrova/busca' },
      route: 'Você está em HEAD destacado. O PR sai de um branch novo:',
    },
    {
      name: 'a branch without commits ahead nor changes has nothing to take',
      read: context({ ahead: 0 }),
      typed: { title: 'Busca' },
      expected: { newBranchNeeded: false, nothingToSend: true, blocked: true },
      route: 'feat/busca → main · 0 commits',
      nothing: 'Nada para levar: feat/busca não tem commits além de main.',
    },
    {
      name: 'an open pull request with changes and no commit message is blocked',
      read: context({ changes: 2, pr: PR }),
      typed: { title: ' ' },
      expected: { nothingToSend: false, blocked: true },
    },
    {
      name: 'an open pull request with changes and a commit message commits and updates',
      read: context({ changes: 2, pr: PR }),
      typed: { title: 'Ajusta a busca' },
      expected: { blocked: false, pushBranch: 'feat/busca' },
      route: 'feat/busca → main · 2 commits · 2 arquivos alterados',
      summary: 'Commita 2 arquivos, envia feat/busca e atualiza o PR.',
    },
    {
      name: 'an open pull request with nothing unpushed has it all, even when ahead',
      read: context({ pr: PR }),
      expected: { nothingToSend: true, blocked: true },
      nothing: 'O PR já tem tudo o que está neste branch.',
    },
    {
      name: 'an isolated folder on the base branch cannot send',
      read: context({ branch: 'main' }),
      typed: { title: 'Busca' },
      isolated: true,
      expected: { newBranchNeeded: true, blocked: true },
      route: 'A pasta isolada está sem branch próprio.',
    },
    {
      name: 'typing the current branch as the target needs a new branch, still unnamed',
      read: context(),
      typed: { title: 'Busca', target: ' feat/busca ' },
      expected: { newBranchNeeded: true, blocked: true, pushBranch: '' },
    },
    {
      name: 'an empty target blocks a new pull request',
      read: context(),
      typed: { title: 'Busca', target: '' },
      expected: { blocked: true },
      route: 'feat/busca → … · 2 commits',
    },
    {
      name: 'a problem blocks everything',
      read: context({ problem: 'O gh não está instalado.' }),
      typed: { title: 'Busca' },
      expected: { blocked: true },
    },
  ])('$name', ({ read, typed, isolated = false, expected, route, summary, nothing }) => {
    const { fields, form } = opened(read, typed, isolated);
    expect(form).toMatchObject(expected);
    if (route) expect(routeLine(read, form, fields.target, isolated)).toBe(route);
    if (summary) expect(sendSummary(read, form, fields.target)).toBe(summary);
    if (nothing) expect(nothingText(read, form, fields.target)).toBe(nothing);
  });

  it('takes the target from the base and the title from an open pull request unless one was given', () => {
    expect(fieldsFromContext(context({ pr: PR }), FIELDS, '')).toMatchObject({ target: 'main', title: 'Busca nova', newBranch: '' });
    expect(fieldsFromContext(context({ pr: PR }), { ...FIELDS, title: 'Minha' }, 'Minha').title).toBe('Minha');
    // A closed pull request counts as none.
    expect(fieldsFromContext(context({ pr: { ...PR, state: 'CLOSED' } }), FIELDS, '').title).toBe('');
  });

  it('sends the trimmed fields, and a branch only when a new one is needed', () => {
    const typed = { title: '  Busca ', body: ' corpo \n', target: ' main ', newBranch: ' feat/x ', draft: true };
    const onBase = opened(context({ branch: 'main', changes: 1 }), typed);
    expect(prRequest(onBase.fields, onBase.form)).toEqual({ title: 'Busca', body: ' corpo \n', base: 'main', branch: 'feat/x', draft: true });
    const onBranch = opened(context(), typed);
    expect(prRequest(onBranch.fields, onBranch.form).branch).toBe('');
  });

  it('blocks while there is no context or while busy', () => {
    expect(prForm({ context: null, fields: FIELDS, isolated: false, busy: false }).blocked).toBe(true);
    const { fields } = opened(context(), { title: 'Busca' });
    expect(prForm({ context: context(), fields, isolated: false, busy: true }).blocked).toBe(true);
  });

  it.each([
    { checks: { passed: 4, failed: 3, pending: 1 }, summary: { text: '3 checks falharam', tone: 'failed' } },
    { checks: { passed: 0, failed: 1, pending: 0 }, summary: { text: '1 check falhou', tone: 'failed' } },
    { checks: { passed: 2, failed: 0, pending: 1 }, summary: { text: '1 check rodando', tone: 'pending' } },
    { checks: { passed: 2, failed: 0, pending: 0 }, summary: { text: 'checks ok', tone: 'passed' } },
    { checks: { passed: 0, failed: 0, pending: 0 }, summary: null },
  ])('sums up the checks $checks', ({ checks, summary }) => {
    expect(checksSummary(checks)).toEqual(summary);
  });
});
