import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstanceData } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { WorktreeChip } = await import('./WorktreeChip');
const { PrOffer } = await import('./PrOffer');
const { useWorktree } = await import('./use_worktree');
const { useNotices } = await import('../common/use_notices');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const DATA: InstanceData = { name: 'Ana', tool: 'claude', role: 'dev', instructions: '', cwd: '/src/loja', worktree: true };
const STATUS = { branch: 'kestrova/ana', target: 'main', ahead: 2, changed: 1, conflicts: 0 };
const CONTEXT = { branch: 'kestrova/ana', base: 'main', ahead: 2, unpushed: 2, changes: 1, problem: null, suggested: '', pr: null };

let shown: { notices: { text: string; kind: string }[] } = { notices: [] };

function Probe({ data, idle }: { data: InstanceData; idle: boolean }) {
  const notices = useNotices();
  const worktree = useWorktree('i1', data, '', notices);
  shown = { notices: notices.notices };
  return createElement(
    'div',
    null,
    createElement(PrOffer, { worktree, idle }),
    createElement(WorktreeChip, { name: data.name, worktree, idle, onError: notices.setError }),
    worktree.dialog && createElement('p', { className: 'dialog' }, `${worktree.dialog.title}|${worktree.dialog.body}`),
  );
}

describe('the worktree chip, menu and pull-request offer', () => {
  const view = useTestRoot();
  let answers: Record<string, unknown>;

  beforeEach(() => {
    bridge.fake.calls = [];
    answers = { worktree_status: STATUS, agent_pr_context: CONTEXT };
    bridge.fake.answer = async ({ cmd }) => {
      const answer = answers[cmd];
      if (typeof answer === 'string') throw answer;
      return answer ?? null;
    };
  });

  const show = (data = DATA, idle = true) => act(async () => view.root.render(createElement(Probe, { data, idle })));
  const chip = () => view.host.querySelector<HTMLButtonElement>('.worktree-chip');
  const menu = () => document.querySelector<HTMLElement>('[role="menu"][aria-label="Pasta isolada de Ana"]');
  const item = (text: string) => [...(menu()?.querySelectorAll<HTMLButtonElement>('button') ?? [])].find((button) => button.textContent === text);
  const calls = (cmd: string) => bridge.fake.calls.filter((call) => call.cmd === cmd);
  const emit = (kind: string, payload: Record<string, unknown> = {}) =>
    act(async () => bridge.fake.emit('kestrova-agent', { id: kind, time: 0, kind, instanceId: 'i1', payload }));

  it('shows the branch and the work not yet brought, and its menu', async () => {
    answers.agent_pr_context = { ...CONTEXT, pr: { number: 7, url: 'https://github.com/o/r/pull/7', title: 't', state: 'OPEN', draft: false, checks: { passed: 0, failed: 1, pending: 0 } } };
    await show();
    expect(chip()?.getAttribute('aria-label')).toBe('Pasta isolada: kestrova/ana');
    expect(chip()?.title).toBe('Pasta isolada no branch kestrova/ana');
    expect(chip()?.textContent).toBe('ana3#7');
    expect(chip()?.querySelector('.worktree-pr')?.className).toContain('failed');
    await act(async () => chip()!.click());
    expect(menu()?.querySelector('.menu-title')?.textContent).toBe('kestrova/ana → main');
    expect(menu()?.querySelector('.worktree-line')?.textContent).toBe('2 commits · 1 arquivo alterado · PR: 1 check falhou');
    expect(item('Ver PR #7 no GitHub')).toBeDefined();
    expect(item('Enviar para o PR #7')?.disabled).toBe(false);
    // A second press closes it.
    await act(async () => chip()!.click());
    expect(menu()).toBeNull();
  });

  it('shows no chip without the setting or without a branch', async () => {
    await show({ ...DATA, worktree: false });
    expect(chip()).toBeNull();
    expect(calls('worktree_status')).toEqual([]);
    answers.worktree_status = { ...STATUS, branch: '' };
    await show();
    expect(chip()).toBeNull();
  });

  it('does not reopen the menu on the press that closed it from outside', async () => {
    await show();
    await act(async () => chip()!.click());
    await act(async () => {
      chip()!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      chip()!.click();
    });
    expect(menu()).toBeNull();
  });

  it('brings the changes and tells how many commits went', async () => {
    answers.worktree_merge = { outcome: 'merged', commits: 1, target: 'main' };
    await show();
    await act(async () => chip()!.click());
    await act(async () => item('Trazer mudanças para main')!.click());
    expect(calls('worktree_merge').length).toBe(1);
    expect(shown.notices.map(({ text, kind }) => ({ text, kind }))).toEqual([{ text: '1 commit levado para main.', kind: 'info' }]);
  });

  it('keeps the merge from a turn that runs', async () => {
    await show(DATA, false);
    await act(async () => chip()!.click());
    expect(item('Trazer mudanças para main')?.disabled).toBe(true);
    expect(item('Abrir PR')?.disabled).toBe(true);
  });

  it('offers a pull request after a finished flow and opens the dialog with its texts', async () => {
    await show();
    await emit('flow_report', { interrupted: false, task: 'Corrige a busca', answer: 'KESTROVA_IMPLEMENTED\nFeito.' });
    const offer = view.host.querySelector('.pr-offer')!;
    expect(offer.textContent).toContain('Tarefa concluída. Abrir um PR com as mudanças?');
    await act(async () => [...offer.querySelectorAll('button')].find((button) => button.textContent === 'Abrir PR')!.click());
    expect(view.host.querySelector('.pr-offer')).toBeNull();
    expect(view.host.querySelector('.dialog')?.textContent).toBe('Corrige a busca|## Tarefa\n\nCorrige a busca\n\n## Resumo\n\nFeito.');
  });

  it.each([
    { name: 'an interrupted flow', data: DATA, payload: { interrupted: true, task: 'x', answer: 'y' }, context: CONTEXT },
    { name: 'offerPr off', data: { ...DATA, offerPr: false }, payload: { interrupted: false, task: 'x', answer: 'y' }, context: CONTEXT },
    { name: 'nothing to send', data: DATA, payload: { interrupted: false, task: 'x', answer: 'y' }, context: { ...CONTEXT, changes: 0, ahead: 0 } },
  ])('makes no offer after $name', async ({ data, payload, context }) => {
    answers.agent_pr_context = context;
    await show(data);
    await emit('flow_report', payload);
    expect(view.host.querySelector('.pr-offer')).toBeNull();
  });
});
