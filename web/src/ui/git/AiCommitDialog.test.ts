import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProviderListing } from '../../core/commands/accounts';
import type { CommitOutcome, CommitPlan, RepoStatus } from '../../core/git/git_records';
import type { CliAccount, GitSettings, Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { WorkspaceGit } = await import('./GitPanel');
const { PageProvider } = await import('../app_context');
const { createAppStore, activeWorkspace } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { shownToasts } = await import('../../core/testing/shown_toasts');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO: RepoStatus = { root: '/src/loja', name: 'loja', branch: 'main', upstream: 'origin/main', ahead: 0, behind: 0, changes: 3, paths: ['/src/loja'] };
const PLAN: CommitPlan = {
  fingerprint: 'f'.repeat(40),
  files: [
    { path: 'preco.ts', status: 'M' },
    { path: 'docs/novo nome.md', oldPath: 'docs/velho.md', status: 'R' },
    { path: 'frete.ts', status: 'X' },
  ],
  commits: [
    { message: 'Corrige o preço', summary: 'Arredonda o preço.', files: ['preco.ts', 'docs/novo nome.md'] },
    { message: 'Frete grátis', summary: '', files: ['frete.ts'] },
  ],
};
const HASHES = ['1111111aaaaaaaa', '2222222bbbbbbbb'];
const outcome = (change: Partial<CommitOutcome> = {}): CommitOutcome => ({
  base: '0'.repeat(40),
  created: [
    { hash: HASHES[0], message: 'Corrige o preço\n\nCorpo.' },
    { hash: HASHES[1], message: 'Frete' },
  ],
  pushed: false,
  error: null,
  status: { ...REPO, changes: 0, ahead: 2, paths: [] },
  ...change,
});
const ACCOUNTS: CliAccount[] = [
  { id: 'a1', tool: 'claude', name: 'Pessoal', configDir: '/home/ana/.claude-pessoal' },
  { id: 'a2', tool: 'codex', name: 'Trabalho', configDir: '/home/ana/.codex-trabalho' },
];
const DEEPSEEK: ProviderListing = { id: 'ds', name: 'DeepSeek', baseUrl: 'https://api.deepseek.com/v1', model: 'deepseek-chat', hasKey: true };

const workspace = (git: GitSettings): Workspace => ({
  id: 'w1',
  name: 'Loja',
  cwd: '/src/loja',
  instructions: '',
  git,
  nodes: [{ id: 'i1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: 'Ana', tool: 'claude', role: 'dev', instructions: '', cwd: '/src/loja' } }],
  edges: [],
});

describe('the AI commit dialog', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  // Answers by command: a function is called with the arguments, a text is a failure.
  let answers: Record<string, unknown>;

  const start = async (git: GitSettings = { enabled: true }) => {
    store = createAppStore({ version: 1, global: '', workspaces: [workspace(git)], accounts: ACCOUNTS });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(WorkspaceGit))));
    await act(async () => view.host.querySelector<HTMLButtonElement>('.git-button')!.click());
    await click('Commitar por IA');
    // The dialog loads on demand; its first effects run once it is there.
    await vi.waitFor(() => expect(dialog()).not.toBeNull(), { timeout: 30_000 });
    await act(async () => {});
  };

  beforeEach(() => {
    bridge.fake.calls = [];
    answers = { git_repos: [REPO], ide_list: [], agent_snapshot: { states: {}, history: [] }, github_pr_context: null, ai_providers_list: [DEEPSEEK], git_ai_plan: PLAN };
    bridge.fake.answer = async ({ cmd, args }) => {
      const answer = answers[cmd];
      const value: unknown = typeof answer === 'function' ? await (answer as (args: unknown) => unknown)(args) : answer;
      if (typeof value === 'string' && cmd !== 'ai_provider_test') throw value;
      return value ?? null;
    };
  });

  const dialog = () => view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Commitar por IA"]');
  const button = (name: string, scope: Element = view.host) =>
    [...scope.querySelectorAll<HTMLButtonElement>('button')].find((entry) => entry.textContent === name || entry.getAttribute('aria-label') === name);
  // Inside the dialog while it is open: the panel behind it has buttons of the same names.
  const click = (name: string) => act(async () => button(name, dialog() ?? view.host)!.click());
  const choose = async (picker: string, option: string) => {
    await click(picker);
    await act(async () => [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find((item) => item.textContent?.startsWith(option))!.click());
  };
  const options = async (picker: string) => {
    await click(picker);
    const found = [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].map((item) => [item.textContent, item.getAttribute('aria-disabled') === 'true']);
    await click(picker);
    return found;
  };
  const calls = (cmd: string) => bridge.fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  const type = (field: HTMLTextAreaElement, text: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const checkBox = (label: string) =>
    [...dialog()!.querySelectorAll('label')].find((item) => item.textContent?.trim() === label)!.querySelector<HTMLInputElement>('input')!;
  const entries = () => [...dialog()!.querySelectorAll('.ai-commit-entry')];
  const settings = () => activeWorkspace(store.getState()).git;
  const footer = () => [...dialog()!.querySelectorAll('footer button')].map((item) => item.textContent);
  const escape = () => act(async () => dialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

  it('plans with the chosen model, takes the edits and moves, commits and undoes', async () => {
    await start({ enabled: true, aiPush: false });
    await act(async () => bridge.fake.emit('kestrova-agent', { id: 's', time: 0, kind: 'state', instanceId: 'i1', payload: { state: 'working' } }));
    expect(dialog()!.querySelector('h2')?.textContent).toBe('Commitar por IA · loja');
    expect(dialog()!.textContent).toContain('Ana está trabalhando neste repositório. A análise pode pegar arquivos pela metade.');
    expect(dialog()!.textContent).toContain('A IA lê as 3 alterações e os últimos commits');
    await choose('Modelo da análise', 'Haiku');
    expect(settings()).toEqual({ enabled: true, aiPush: false, aiModels: { claude: 'haiku' } });

    await click('Analisar 3 arquivos');
    // The tool's saved accounts go along: one that has a login stands in for the tool's own.
    expect(calls('git_ai_plan')).toEqual([
      { root: '/src/loja', tool: 'claude', model: 'haiku', accounts: [{ dir: '/home/ana/.claude-pessoal', name: 'Pessoal' }] },
    ]);
    expect(dialog()!.textContent).toContain('2 commits propostos para 3 arquivos, na ordem em que serão feitos.');
    const [first, second] = entries();
    expect(first.querySelector('.ai-commit-entry-head')?.textContent).toBe('Commit 12 arquivos');
    expect(first.querySelector('.ai-commit-summary')?.textContent).toBe('Arredonda o preço.');
    expect([...first.querySelectorAll('.ai-commit-files li')].map((item) => item.querySelector('.ai-commit-status')!.textContent + '|' + item.querySelector('.ai-commit-path')!.textContent)).toEqual([
      'alterado|preco.ts',
      'renomeado|docs/velho.md → docs/novo nome.md',
    ]);
    expect(second.querySelector('.ai-commit-status')?.textContent).toBe('X');
    expect(second.querySelector('.ai-commit-summary')).toBeNull();

    // The only file of the second commit goes to a new one: the emptied commit is gone.
    expect((await options('Mover frete.ts')).map(([label]) => label)).toEqual(['Commit 1', 'Commit 2', 'Novo commit']);
    await choose('Mover frete.ts', 'Novo commit');
    expect(entries().length).toBe(2);
    await choose('Mover docs/novo nome.md', 'Novo commit');
    expect(entries().map((entry) => entry.querySelector('.ai-commit-entry-head')?.textContent)).toEqual(['Commit 11 arquivo', 'Commit 21 arquivo', 'Commit 31 arquivo']);
    expect(footer()).toContain('Fazer 3 commits');
    expect(dialog()!.textContent).toContain('Todo commit marcado precisa de uma mensagem.');
    expect(button('Fazer 3 commits')?.disabled).toBe(true);

    // Left out, a new commit needs no message.
    await act(async () => checkBox('Commit 3').click());
    expect(entries()[2].className).toContain('skipped');
    expect(button('Fazer 2 commits')?.disabled).toBe(true);
    await type(dialog()!.querySelector<HTMLTextAreaElement>('[aria-label="Mensagem do commit 2"]')!, 'Frete grátis acima de 100');
    expect(dialog()!.textContent).not.toContain('Todo commit marcado precisa de uma mensagem.');
    answers.git_ai_commit = outcome();
    await click('Fazer 2 commits');
    expect(calls('git_ai_commit')).toEqual([
      {
        root: '/src/loja',
        fingerprint: PLAN.fingerprint,
        commits: [
          { message: 'Corrige o preço', files: ['preco.ts'] },
          { message: 'Frete grátis acima de 100', files: ['frete.ts'] },
        ],
        push: false,
      },
    ]);
    expect(shownToasts(store.getState()).at(-1)).toEqual({ kind: 'info', text: 'loja: 2 commits criados.' });
    expect([...dialog()!.querySelectorAll('.ai-commit-created li')].map((item) => item.textContent)).toEqual(['1111111 Corrige o preço', '2222222 Frete']);
    expect(dialog()!.textContent).toContain('Commits criados localmente, sem push.');
    expect(view.host.querySelector('.git-repo')?.textContent).toContain('Sem alterações');

    answers.git_ai_undo = { ...REPO, paths: [] };
    await click('Desfazer commits');
    expect(calls('git_ai_undo')).toEqual([{ root: '/src/loja', base: '0'.repeat(40), head: HASHES[1] }]);
    expect(dialog()!.textContent).toContain('Commits desfeitos. As alterações continuam nos arquivos.');
    expect(footer()).toEqual(['Fechar']);
    expect(view.host.querySelector('.git-repo')?.textContent).toContain('3 arquivos alterados');
    await click('Fechar');
    expect(dialog()).toBeNull();
  });

  it('with push on tells of the sent commits and offers no undo or push', async () => {
    await start();
    expect(checkBox('Push ao terminar').checked).toBe(true);
    await click('Analisar 3 arquivos');
    answers.git_ai_commit = ({ push }: { push: boolean }) => outcome({ pushed: push, created: [outcome().created[0]] });
    await click('Fazer 2 commits');
    expect(calls('git_ai_commit')[0].push).toBe(true);
    expect(shownToasts(store.getState()).at(-1)?.text).toBe('loja: 1 commit criado e enviados.');
    expect(dialog()!.textContent).toContain('Enviados para origin/main.');
    expect(footer()).toEqual(['Fechar']);
  });

  it('pushes afterwards, and shows a commit result that carries an error without a toast', async () => {
    await start({ enabled: true, aiPush: false });
    await click('Analisar 3 arquivos');
    answers.git_ai_commit = outcome({ created: [outcome().created[0]], error: 'O segundo commit falhou: x' });
    await click('Fazer 2 commits');
    expect(shownToasts(store.getState())).toEqual([]);
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe('O segundo commit falhou: x');
    expect(footer()).toEqual(['Desfazer commits', 'Push', 'Fechar']);
    answers.git_push = 'O push foi recusado pelo remoto.';
    await click('Push');
    expect(dialog()!.textContent).toContain('O push foi recusado pelo remoto.');
    answers.git_push = { ...REPO, changes: 1, upstream: 'origin/main' };
    await click('Push');
    expect(dialog()!.textContent).toContain('Enviados para origin/main.');
    expect(footer()).toEqual(['Fechar']);
  });

  it('returns to setup after a failed analysis and to the edited review after a failed commit', async () => {
    await start();
    answers.git_ai_plan = 'Claude: limite de uso atingido';
    await click('Analisar 3 arquivos');
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe('Claude: limite de uso atingido');
    expect(footer()).toContain('Analisar 3 arquivos');
    answers.git_ai_plan = PLAN;
    await click('Analisar 3 arquivos');
    await type(dialog()!.querySelector<HTMLTextAreaElement>('[aria-label="Mensagem do commit 1"]')!, 'Editada');
    answers.git_ai_commit = 'As alterações mudaram desde a análise. Analise de novo.';
    await click('Fazer 2 commits');
    expect(dialog()!.querySelector('[role="alert"]')?.textContent).toBe('As alterações mudaram desde a análise. Analise de novo.');
    expect(dialog()!.querySelector<HTMLTextAreaElement>('[aria-label="Mensagem do commit 1"]')?.value).toBe('Editada');
    await click('Analisar de novo');
    expect(footer()).toContain('Analisar 3 arquivos');
  });

  it('a tool without a login leads to its group of Contas, and only then', async () => {
    await start();
    expect(button('Abrir Contas', dialog()!)).toBeUndefined();
    answers.git_ai_plan = 'O Codex não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.';
    await click('Analisar 3 arquivos');
    await click('Abrir Contas');
    expect(dialog()).toBeNull();
    expect(store.getState()).toMatchObject({ settingsOpen: true, settingsSection: 'Contas', accountsFocus: { tool: 'codex' } });
  });

  it('drops an analysis that answers after the dialog closed, and keeps Escape from closing it while analysing', async () => {
    const first = bridge.deferred<CommitPlan>();
    const second = bridge.deferred<CommitPlan>();
    const pending = [first, second];
    answers.git_ai_plan = () => pending.shift()!.promise;
    await start();
    await click('Analisar 3 arquivos');
    expect(dialog()!.textContent).toContain('Analisando com Claude Code… pode levar um minuto.');
    expect(button('Analisando…')?.disabled).toBe(true);
    await escape();
    expect(dialog()).not.toBeNull();
    await click('Fechar Commitar por IA');
    expect(dialog()).toBeNull();

    await click('Commitar por IA');
    await click('Analisar 3 arquivos');
    await act(async () => first.resolve(PLAN));
    expect(entries()).toEqual([]);
    await act(async () => second.resolve({ ...PLAN, commits: [{ message: 'Tudo', summary: '', files: PLAN.files.map((file) => file.path) }] }));
    expect(entries().map((entry) => entry.querySelector('textarea')?.value)).toEqual(['Tudo']);
    await escape();
    expect(dialog()).toBeNull();
  });

  it('ends the tool run when the dialog goes while it analyses, and only then', async () => {
    const held = bridge.deferred<CommitPlan>();
    answers.git_ai_plan = () => held.promise;
    await start();
    await click('Analisar 3 arquivos');
    await click('Cancelar');
    expect(dialog()).toBeNull();
    expect(calls('git_ai_plan_cancel')).toEqual([{ root: '/src/loja' }]);

    answers.git_ai_plan = PLAN;
    await click('Commitar por IA');
    await click('Analisar 3 arquivos');
    expect(entries()).toHaveLength(2);
    await click('Fechar Commitar por IA');
    expect(calls('git_ai_plan_cancel')).toHaveLength(1);
  });

  it('plans with a saved provider, adds one through the form and falls back to Claude Code when the chosen one is removed', async () => {
    await start({ enabled: true, aiTool: 'api:gone' });
    expect(await options('IA que analisa')).toEqual([
      ['Claude CodeCLI instalada', false],
      ['CodexCLI instalada', false],
      ['DeepSeekdeepseek-chat · api.deepseek.com', false],
      ['Provedor removido', true],
      ['Adicionar provedor por API key…DeepSeek, OpenAI, OpenRouter, Gemini, Ollama…', false],
    ]);
    expect(dialog()!.textContent).toContain('Escolha outra IA');
    expect(button('Analisar 3 arquivos')?.disabled).toBe(true);

    await choose('IA que analisa', 'DeepSeek');
    expect(settings()?.aiTool).toBe('api:ds');
    expect(dialog()!.querySelector('.ai-commit-provider')?.textContent).toBe('deepseek-chat · api.deepseek.com' + 'Editar');
    await click('Analisar 3 arquivos');
    expect(calls('git_ai_plan').at(-1)).toEqual({ root: '/src/loja', tool: 'api:ds', model: '', accounts: [] });
    await click('Analisar de novo');

    // A new provider from the form becomes the chosen AI.
    answers.ai_provider_save = { id: 'lo', name: 'Local', baseUrl: 'http://127.0.0.1:9/v1', model: 'qwen', hasKey: false };
    await choose('IA que analisa', 'Adicionar provedor por API key…');
    expect(settings()?.aiTool).toBe('api:ds');
    expect(dialog()!.querySelector('form[aria-label="Novo provedor"]')).not.toBeNull();
    expect(button('Analisar 3 arquivos')?.disabled).toBe(true);
    await click('Salvar');
    expect(settings()?.aiTool).toBe('api:lo');
    expect(dialog()!.querySelector('form')).toBeNull();
    expect(dialog()!.querySelector('.ai-commit-provider')?.textContent).toBe('qwen · 127.0.0.1:9Editar');

    // Removing the chosen provider goes back to Claude Code.
    await click('Editar');
    expect(dialog()!.querySelector('form[aria-label="Editar Local"]')).not.toBeNull();
    await click('Remover');
    expect(calls('ai_provider_delete')).toEqual([{ id: 'lo' }]);
    expect(settings()?.aiTool).toBe('claude');
    expect((await options('IA que analisa')).map(([label]) => label)).not.toContain('Localqwen · 127.0.0.1:9 · sem key');
  });

  it('offers the Codex catalogue once Codex is chosen and stores the model for Codex', async () => {
    answers.agent_models = [{ model: 'gpt-5-codex', displayName: 'GPT-5 Codex', supportedReasoningEfforts: [] }];
    await start({ enabled: true, aiModels: { claude: 'opus' } });
    await choose('IA que analisa', 'Codex');
    expect(calls('agent_models').length).toBe(1);
    await choose('Modelo da análise', 'GPT-5 Codex');
    expect(settings()).toEqual({ enabled: true, aiTool: 'codex', aiModels: { claude: 'opus', codex: 'gpt-5-codex' } });
    await click('Analisar 3 arquivos');
    expect(calls('git_ai_plan')).toEqual([
      { root: '/src/loja', tool: 'codex', model: 'gpt-5-codex', accounts: [{ dir: '/home/ana/.codex-trabalho', name: 'Trabalho' }] },
    ]);
  });
});
