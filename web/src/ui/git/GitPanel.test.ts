import { act, createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PrContext, RepoStatus } from '../../core/git/git_records';
import type { Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { GitPanel } = await import('./GitPanel');
const { RELOAD_DELAY_MS } = await import('./use_git_repos');
const { PageProvider } = await import('../app_context');
const { createAppStore, activeWorkspace } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { shownToasts } = await import('../../core/testing/shown_toasts');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const repo = (change: Partial<RepoStatus> = {}): RepoStatus => ({
  root: '/src/loja',
  name: 'loja',
  branch: 'main',
  upstream: 'origin/main',
  ahead: 0,
  behind: 0,
  changes: 0,
  paths: ['/src/loja'],
  ...change,
});
const CONTEXT: PrContext = { branch: 'main', base: 'main', ahead: 0, unpushed: 0, changes: 2, problem: null, suggested: 'kestrova/loja', pr: null };
const PR = { number: 7, url: 'https://github.com/o/loja/pull/7', title: 'Busca', state: 'OPEN', draft: false, checks: { passed: 0, failed: 0, pending: 0 } };

const WORKSPACE: Workspace = {
  id: 'w1',
  name: 'Loja',
  cwd: '/src/loja',
  instructions: '',
  git: { enabled: true },
  nodes: [{ id: 'i1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: 'Ana', tool: 'claude', role: 'dev', instructions: '', cwd: '/src/loja' } }],
  edges: [],
};

describe('the Git panel', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  let repos: RepoStatus[];
  // Answers by command; a text is a failure.
  let answers: Record<string, unknown>;

  beforeEach(() => {
    bridge.fake.calls = [];
    repos = [repo()];
    answers = { ide_list: [], agent_snapshot: { states: {}, history: [] }, github_pr_context: CONTEXT };
    bridge.fake.answer = async ({ cmd }) => {
      if (cmd === 'git_repos') return repos;
      const answer = answers[cmd];
      if (typeof answer === 'string') throw answer;
      return answer ?? null;
    };
    store = createAppStore({ version: 1, global: '', workspaces: [WORKSPACE] });
  });
  afterEach(() => vi.useRealTimers());

  const show = () =>
    act(async () =>
      view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(GitPanel, { workspace: activeWorkspace(store.getState()) }))),
    );
  const button = (name: string, scope: Element = view.host) =>
    [...scope.querySelectorAll<HTMLButtonElement>('button')].find((entry) => entry.textContent === name || entry.getAttribute('aria-label') === name);
  const click = (name: string, scope?: Element) => act(async () => button(name, scope)!.click());
  const openPanel = () => act(async () => view.host.querySelector<HTMLButtonElement>('.git-button')!.click());
  const entry = (name: string) => [...view.host.querySelectorAll('.git-repo')].find((item) => item.querySelector('strong')?.textContent === name)!;
  const labels = (scope: Element) => [...scope.querySelectorAll('.git-actions > button')].map((item) => item.textContent);
  const calls = (cmd: string) => bridge.fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  const type = (field: HTMLTextAreaElement | HTMLInputElement, text: string) =>
    act(async () => {
      const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it('shows each repository with the actions its state allows', async () => {
    repos = [
      repo({ root: '/src/novo', name: 'novo', upstream: null }),
      repo({ root: '/src/sujo', name: 'sujo', changes: 2 }),
      repo({ root: '/src/solto', name: 'solto', branch: '', upstream: null, ahead: 1 }),
    ];
    await show();
    expect(view.host.querySelector('.git-button')?.textContent).toBe('3 repositórios1');
    await openPanel();
    expect(view.host.querySelector('[role="dialog"][aria-label="Git"] header')?.textContent).toContain('Git · Loja');
    expect(labels(entry('novo'))).toEqual(['Push', 'Abrir PR', 'Abrir na IDE']);
    expect(entry('novo').textContent).toContain('sem remoto');
    expect(entry('novo').textContent).toContain('Sem alterações');
    expect(labels(entry('sujo'))).toEqual(['Commit e push', 'Commitar por IA', 'Abrir PR', 'Pull', 'Abrir na IDE']);
    expect(entry('sujo').textContent).toContain('2 arquivos alterados');
    expect(entry('sujo').querySelector('.git-remote')?.getAttribute('title')).toBe('Remoto: origin/main');
    // A detached HEAD gets no pull-request context.
    expect(entry('solto').querySelector('.git-branch')?.textContent).toBe('HEAD destacado');
    expect(labels(entry('solto'))).toEqual(['Push', 'Abrir na IDE']);
    expect(calls('github_pr_context')).toEqual([{ root: '/src/novo' }, { root: '/src/sujo' }]);
    expect(calls('git_repos').at(-1)).toEqual({ workspace: '/src/loja', paths: ['/src/loja'] });
  });

  it('commits and pushes with the message as typed, warning about a working instance', async () => {
    repos = [repo({ changes: 2, paths: ['/src/loja', '/src/loja/sub'] })];
    answers.git_commit_push = repo({ ahead: 0, changes: 0, paths: [] });
    await show();
    await openPanel();
    await act(async () => bridge.fake.emit('kestrova-agent', { id: 's', time: 0, kind: 'state', instanceId: 'i1', payload: { state: 'working' } }));
    await click('Commit e push', entry('loja'));
    const form = entry('loja').querySelector('form')!;
    expect(form.querySelector('.git-warning')?.textContent).toBe('Ana está trabalhando neste repositório. O commit pode levar arquivos pela metade.');
    expect(form.textContent).toContain('Commita 2 arquivos e envia para origin/main.');
    expect(button('Commitar e enviar', form)?.disabled).toBe(true);
    await type(form.querySelector('textarea')!, '  Corrige a busca\n');
    await click('Commitar e enviar', form);
    expect(calls('git_commit_push')).toEqual([{ root: '/src/loja', message: '  Corrige a busca\n' }]);
    expect(entry('loja').querySelector('form')).toBeNull();
    expect(entry('loja').textContent).toContain('Sem alterações');
    expect(shownToasts(store.getState())).toEqual([{ kind: 'info', text: 'loja: commit enviado para origin/main.' }]);
  });

  it('keeps a failed push under its repository and reads the list again', async () => {
    repos = [repo({ ahead: 1 })];
    answers.git_push = 'O push foi recusado pelo remoto.';
    await show();
    await openPanel();
    const before = calls('git_repos').length;
    await click('Push', entry('loja'));
    expect(entry('loja').querySelector('[role="alert"]')?.textContent).toBe('O push foi recusado pelo remoto.');
    expect(calls('git_repos').length).toBe(before + 1);
    expect(button('Push', entry('loja'))?.disabled).toBe(false);
  });

  it('reads the list once after two quick agent results', async () => {
    vi.useFakeTimers();
    await show();
    const before = calls('git_repos').length;
    const result = () => act(async () => bridge.fake.emit('kestrova-agent', { id: 'r', time: 0, kind: 'result', instanceId: 'i1', payload: {} }));
    await result();
    await act(async () => vi.advanceTimersByTime(RELOAD_DELAY_MS - 100));
    await result();
    await act(async () => vi.advanceTimersByTime(RELOAD_DELAY_MS - 1));
    expect(calls('git_repos').length).toBe(before);
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls('git_repos').length).toBe(before + 1);
  });

  it('asks for an IDE when none is detected or chosen, and opens the chosen one', async () => {
    await show();
    await openPanel();
    await click('Abrir na IDE', entry('loja'));
    expect(shownToasts(store.getState()).at(-1)?.text).toBe('Nenhuma IDE encontrada. Escolha o executável da sua IDE.');
    expect(calls('ide_open')).toEqual([]);
    await act(async () => store.setState({ workspaces: [{ ...WORKSPACE, git: { enabled: true, ide: '/usr/bin/zed' } }] }));
    await show();
    await click('Abrir workspace na IDE');
    expect(calls('ide_open')).toEqual([{ ide: '/usr/bin/zed', folder: '/src/loja' }]);
  });

  it('opens a pull request from the dialog and reads the repository again', async () => {
    repos = [repo({ changes: 2 })];
    answers.github_pr_open = PR;
    await show();
    await openPanel();
    await click('Abrir PR', entry('loja'));
    // The dialog loads on demand; its first effects run once it is there.
    const found = () => view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Abrir pull request"]');
    await vi.waitFor(() => expect(found()).not.toBeNull(), { timeout: 30_000 });
    await act(async () => {});
    const dialog = found()!;
    expect(dialog.querySelector('h2')?.textContent).toBe('Abrir PR · loja');
    expect(dialog.querySelector<HTMLInputElement>('input[placeholder="ex.: feat/minha-mudanca"]')?.value).toBe('kestrova/loja');
    await type(dialog.querySelector<HTMLInputElement>('[aria-label="Título do PR"]')!, 'Busca');
    expect(dialog.querySelector('.pr-summary')?.textContent).toBe('Commita 2 arquivos, envia kestrova/loja e abre o PR para main.');
    const contexts = calls('github_pr_context').length;
    await click('Abrir PR', dialog);
    expect(calls('github_pr_open')).toEqual([{ root: '/src/loja', request: { title: 'Busca', body: '', draft: false, base: 'main', branch: 'kestrova/loja' } }]);
    expect(view.host.querySelector('[aria-label="Abrir pull request"]')).toBeNull();
    expect(shownToasts(store.getState()).at(-1)).toEqual({ kind: 'info', text: 'loja: PR #7 aberto.' });
    expect(calls('github_pr_context').length).toBeGreaterThan(contexts);
  });

  it('shows the open pull request and its failed checks, and sends to it', async () => {
    answers.github_pr_context = { ...CONTEXT, branch: 'feat/busca', changes: 0, ahead: 1, pr: { ...PR, checks: { passed: 1, failed: 2, pending: 0 } } };
    await show();
    await openPanel();
    const link = entry('loja').querySelector<HTMLButtonElement>('.git-pr-link')!;
    expect(link.textContent).toBe('#7 Busca2 checks falharam');
    expect(link.className).toContain('failed');
    expect(link.title).toBe('Abrir o PR #7 no GitHub');
    await act(async () => link.click());
    expect(calls('github_browse')).toEqual([{ url: PR.url }]);
    expect(button('Enviar para o PR #7', entry('loja'))).toBeDefined();
  });

  it('stores a repository IDE in the workspace Git settings, keeping them on', async () => {
    answers.ide_list = [{ label: 'Zed', path: '/usr/bin/zed' }];
    await show();
    await openPanel();
    await click('IDE de loja', entry('loja'));
    await act(async () => [...entry('loja').querySelectorAll<HTMLElement>('[role="option"]')].find((item) => item.textContent?.startsWith('Zed'))!.click());
    expect(activeWorkspace(store.getState()).git).toEqual({ enabled: true, repoIdes: { '/src/loja': '/usr/bin/zed' } });
  });

  it('keeps an executable picked with the desktop chooser as the workspace IDE, and shows a refusal', async () => {
    await show();
    await openPanel();
    const pickOther = async () => {
      await click('IDE padrão do workspace');
      await act(async () =>
        [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find((item) => item.textContent?.startsWith('Outro executável…'))!.click(),
      );
    };
    bridge.fake.dialogs = [];
    bridge.fake.dialogAnswer = async () => '/opt/ide/bin/ide.sh';
    const lists = calls('ide_list').length;
    await pickOther();
    expect(bridge.fake.dialogs).toEqual([{ save: false, directory: false, title: 'Escolher o executável da IDE', defaultPath: null, remember: 'ide' }]);
    expect(calls('ide_list').length).toBe(lists + 1);
    expect(activeWorkspace(store.getState()).git).toEqual({ enabled: true, ide: '/opt/ide/bin/ide.sh' });

    bridge.fake.dialogAnswer = () => Promise.reject(new Error('O arquivo escolhido não é um executável.'));
    await pickOther();
    expect(shownToasts(store.getState()).at(-1)).toEqual({ kind: 'error', text: 'O arquivo escolhido não é um executável.' });
    expect(activeWorkspace(store.getState()).git?.ide).toBe('/opt/ide/bin/ide.sh');
  });
});
