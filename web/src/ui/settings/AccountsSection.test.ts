import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountStatus, AccountUsage, LoginMessage } from '../../core/commands/accounts';
import type { Channel } from '../../core/commands/bridge';
import type { CliAccount } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { AccountsSection } = await import('./AccountsSection');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const CLAUDE: CliAccount = { id: 'a1', tool: 'claude', name: 'Pessoal', configDir: '/home/ana/.claude-pessoal' };
const CODEX: CliAccount = { id: 'x1', tool: 'codex', name: 'Trabalho', configDir: '/home/ana/.codex-trabalho' };
const OUT: AccountStatus = { loggedIn: false, detail: '' };
const IN: AccountStatus = { loggedIn: true, detail: '' };
const windows = (...percents: number[]) =>
  percents.map((usedPercent, index) => ({ id: `w${index}`, label: ['5 horas', '7 dias', '1 dia', '30 dias'][index], usedPercent }));
const usage = (change: Partial<AccountUsage> = {}): AccountUsage => ({ limits: { windows: windows(50) }, error: null, peak: 50, blocked: false, ...change });

describe('the Contas section', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof oneWorkspaceStore>;
  // Answers by account folder; a text is a failure.
  let statuses: Record<string, AccountStatus | string>;
  let usages: Record<string, AccountUsage>;
  let failures: Record<string, string>;
  let login: Channel<LoginMessage>;

  beforeEach(() => {
    bridge.fake.reset();
    statuses = {};
    usages = {};
    failures = {};
    bridge.fake.answer = async ({ cmd, args }) => {
      if (failures[cmd]) throw failures[cmd];
      const dir = args.dir as string;
      if (cmd === 'account_status') return typeof statuses[dir] === 'string' ? Promise.reject(statuses[dir]) : (statuses[dir] ?? OUT);
      if (cmd === 'account_usage') return usages[dir] ?? usage();
      if (cmd === 'account_login') login = args.onEvent as Channel<LoginMessage>;
      return null;
    };
  });

  async function show(accounts: CliAccount[] = [CLAUDE, CODEX]) {
    store = oneWorkspaceStore(accounts);
    store.setState({ home: '/home/ana/' });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(AccountsSection))));
  }
  const row = (name: string) =>
    [...view.host.querySelectorAll<HTMLElement>('.account-row')].find((entry) => entry.querySelector('strong')?.textContent === name)!;
  const stateText = (name: string) => row(name).querySelector('.account-line .muted')?.textContent;
  const buttonIn = (scope: Element, name: string) =>
    [...scope.querySelectorAll<HTMLButtonElement>('button')].find((entry) => entry.textContent === name || entry.getAttribute('aria-label') === name);
  const click = (scope: Element, name: string) => act(async () => buttonIn(scope, name)!.click());
  const type = (field: HTMLInputElement, text: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const press = (field: HTMLElement, key: string) =>
    act(async () => void field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
  const say = (message: LoginMessage) => act(async () => login.onmessage(message));
  const codeField = (name: string) => row(name).querySelector<HTMLInputElement>('[aria-label="Código de autorização"]');
  const calls = (cmd: string) => bridge.fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);

  it.each([
    {
      name: 'a connected account with its detail and three of its windows',
      status: { loggedIn: true, detail: 'ana@exemplo.com · max' },
      usage: usage({ limits: { windows: windows(20.4, 80, 96, 10) } }),
      text: 'ana@exemplo.com · max',
      meters: ['5h20%', '7d80%', '1d96%'],
      levels: ['meter-ok', 'meter-high', 'meter-full'],
    },
    { name: 'a connected account at its limit', status: IN, usage: usage({ blocked: true }), text: 'Conectadano limite', meters: ['5h50%'] },
    {
      name: 'a connected account whose usage could not be read',
      status: IN,
      usage: usage({ limits: null, error: 'Resposta inválida ao ler o uso.' }),
      text: 'Conectada',
      meters: [],
      problem: 'Uso indisponível: Resposta inválida ao ler o uso.',
    },
    { name: 'an account without login', status: OUT, text: 'Não conectada', meters: [] },
    { name: 'an account whose status fails', status: 'A conta não respondeu.', text: 'Não conectada', meters: [], error: 'A conta não respondeu.' },
  ])('shows $name', async ({ status, usage: read, text, meters, levels, problem, error }) => {
    statuses[CLAUDE.configDir] = status;
    if (read) usages[CLAUDE.configDir] = read;
    await show([CLAUDE]);
    expect(row('Pessoal').querySelector('.account-line')?.textContent).toBe(`Pessoal${text}`);
    expect([...row('Pessoal').querySelectorAll('.meter')].map((meter) => meter.textContent)).toEqual(meters);
    if (levels) expect([...row('Pessoal').querySelectorAll('.meter-bar > span')].map((bar) => bar.className)).toEqual(levels);
    expect(row('Pessoal').querySelector('.account-main > p.muted')?.textContent).toBe(problem);
    expect(row('Pessoal').querySelector('.account-error')?.textContent).toBe(error);
    // The usage is read only for a logged-in account.
    expect(calls('account_usage')).toEqual(typeof status === 'object' && status.loggedIn ? [{ tool: 'claude', dir: CLAUDE.configDir }] : []);
  });

  it('a Claude Code login shows the link, sends the trimmed code and reads the account again at its end', async () => {
    await show();
    await click(row('Pessoal'), 'Entrar');
    expect(calls('account_login')).toEqual([{ tool: 'claude', dir: CLAUDE.configDir, onEvent: expect.stringMatching(/^__CHANNEL__:/) }]);
    expect(stateText('Pessoal')).toBe('Aguardando autorização no navegador');
    expect(row('Pessoal').textContent).toContain('Depois, copie o código que a página mostrar e cole aqui.');
    expect(row('Pessoal').querySelector('a')).toBeNull();

    await say({ type: 'url', url: 'https://claude.ai/oauth/authorize?x=1' });
    expect(row('Pessoal').querySelector('a')?.getAttribute('href')).toBe('https://claude.ai/oauth/authorize?x=1');
    expect(buttonIn(row('Pessoal'), 'Enviar código')?.disabled).toBe(true);
    await type(codeField('Pessoal')!, '  codigo-bom ');
    await press(codeField('Pessoal')!, 'Enter');
    expect(calls('account_login_code')).toEqual([{ dir: CLAUDE.configDir, code: 'codigo-bom' }]);
    expect(codeField('Pessoal')?.value).toBe('');
    // The tool may take its time with the code: the row says what it waits for.
    expect(row('Pessoal').querySelector('[role="status"]')?.textContent).toBe('Verificando o código…');

    statuses[CLAUDE.configDir] = IN;
    await say({ type: 'done', ok: true, status: IN });
    expect(row('Pessoal').querySelector('.account-login')).toBeNull();
    expect(stateText('Pessoal')).toBe('Conectada');
    expect(row('Pessoal').querySelector('.meter')?.textContent).toBe('5h50%');
    expect(buttonIn(row('Pessoal'), 'Sair')).toBeDefined();
  });

  it('a code that fails stays in its field with the error', async () => {
    failures.account_login_code = 'Nenhum login em andamento para esta conta.';
    await show();
    await click(row('Pessoal'), 'Entrar');
    await type(codeField('Pessoal')!, 'abc');
    await click(row('Pessoal'), 'Enviar código');
    expect(codeField('Pessoal')?.value).toBe('abc');
    expect(row('Pessoal').querySelector('.account-error')?.textContent).toBe('Nenhum login em andamento para esta conta.');
  });

  it('a Codex login shows the code field only when the tool asks for a code', async () => {
    await show();
    await click(row('Trabalho'), 'Entrar');
    expect(row('Trabalho').textContent).toContain('Ao concluir, a conta conecta sozinha.');
    await say({ type: 'url', url: 'https://auth.openai.com/oauth/authorize' });
    expect(codeField('Trabalho')).toBeNull();
    await say({ type: 'code' });
    expect(codeField('Trabalho')).not.toBeNull();
  });

  it.each([
    { name: 'a login that ends without success', end: { type: 'done', ok: false, status: OUT } as const, error: 'O login não foi concluído. Tente de novo.' },
    {
      name: 'a code the tool refused',
      end: { type: 'done', ok: false, status: OUT, said: 'Invalid code' } as const,
      error: 'O Claude Code recusou o login: Invalid code',
    },
    { name: 'a login that could not start', fails: 'Não foi possível iniciar o login: sem memória', error: 'Não foi possível iniciar o login: sem memória' },
  ])('$name shows why', async ({ end, fails, error }) => {
    if (fails) failures.account_login = fails;
    await show();
    await click(row('Pessoal'), 'Entrar');
    if (end) await say(end);
    expect(stateText('Pessoal')).toBe('Não conectada');
    expect(row('Pessoal').querySelector('.account-error')?.textContent).toBe(error);
    expect(buttonIn(row('Pessoal'), 'Entrar')).toBeDefined();
  });

  it('a cancelled login ends at once and its last message says nothing', async () => {
    await show();
    await click(row('Pessoal'), 'Entrar');
    await click(row('Pessoal'), 'Cancelar');
    expect(calls('account_login_cancel')).toEqual([{ dir: CLAUDE.configDir }]);
    expect(stateText('Pessoal')).toBe('Não conectada');
    const reads = calls('account_status').length;
    await say({ type: 'done', ok: false, status: OUT });
    expect(row('Pessoal').querySelector('.account-error')).toBeNull();
    expect(calls('account_status')).toHaveLength(reads);
  });

  it('removing asks twice, forgets the first press when the pointer leaves, and ends a running login first', async () => {
    await show();
    const remove = () => buttonIn(row('Pessoal'), 'Remover conta Pessoal')!;
    await click(row('Pessoal'), 'Entrar');
    await act(async () => remove().click());
    expect(remove().title).toBe('Clique de novo para remover');
    await act(async () => void remove().dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body })));
    expect(remove().title).toBe('Remover conta');

    await act(async () => remove().click());
    await act(async () => remove().click());
    expect(calls('account_login_cancel')).toEqual([{ dir: CLAUDE.configDir }]);
    expect(store.getState().accounts).toEqual([CODEX]);
    expect(calls('account_logout')).toEqual([]);
  });

  it('adds accounts in folders of the home folder: Enter adds, Escape closes, a blank name adds nothing', async () => {
    await show([]);
    const group = view.host.querySelectorAll('.account-group')[1];
    // The count takes in the default account, which the group lists: no line says it has none.
    expect(group.textContent).toBe('CXCodex CLI1 contaAdicionar contaConta padrão da CLINão conectadaEntrar');
    const field = () => group.querySelector<HTMLInputElement>('[aria-label="Nome da conta Codex CLI"]');
    for (const name of ['Trabalho', ' Trabalho ']) {
      await click(group, 'Adicionar conta');
      await type(field()!, name);
      await press(field()!, 'Enter');
      expect(field()).toBeNull();
    }
    await click(group, 'Adicionar conta');
    await type(field()!, '   ');
    expect(buttonIn(group, 'Adicionar')?.disabled).toBe(true);
    await press(field()!, 'Escape');
    expect(field()).toBeNull();

    expect(store.getState().accounts.map(({ tool, name, configDir }) => ({ tool, name, configDir }))).toEqual([
      { tool: 'codex', name: 'Trabalho', configDir: '/home/ana/.codex-trabalho' },
      { tool: 'codex', name: 'Trabalho', configDir: '/home/ana/.codex-trabalho-2' },
    ]);
    expect(group.textContent).toContain('3 contas');
    // The accounts are read again whenever one comes.
    expect(calls('account_status').map((args) => String(args.dir)).filter((dir) => dir.startsWith('/home/ana/.codex'))).toEqual([
      '/home/ana/.codex-trabalho',
      '/home/ana/.codex-trabalho',
      '/home/ana/.codex-trabalho-2',
    ]);
  });

  it('lists the default account of each tool first: read, logged in and out with the empty folder, never removed', async () => {
    statuses[''] = IN;
    await show([CLAUDE]);
    const [claude, codex] = [...view.host.querySelectorAll('.account-group')].map((group) => group.querySelector('.account-row')!);
    for (const first of [claude, codex]) {
      expect(first.querySelector('strong')?.textContent).toBe('Conta padrão da CLI');
      expect(buttonIn(first, 'Remover conta Conta padrão da CLI')).toBeUndefined();
    }
    expect(calls('account_status')).toEqual(
      expect.arrayContaining([
        { tool: 'claude', dir: '' },
        { tool: 'codex', dir: '' },
      ]),
    );
    await click(claude, 'Sair');
    expect(calls('account_logout')).toEqual([{ tool: 'claude', dir: '' }]);
    statuses[''] = OUT;
    await click(claude, 'Atualizar Conta padrão da CLI');
    await click(claude, 'Entrar');
    expect(calls('account_login').map(({ tool, dir }) => ({ tool, dir }))).toEqual([{ tool: 'claude', dir: '' }]);
  });

  it('logging out reads the account again, and a failure stays shown', async () => {
    statuses[CLAUDE.configDir] = IN;
    failures.account_logout = 'Não foi possível sair da conta: falhou';
    await show([CLAUDE]);
    await click(row('Pessoal'), 'Sair');
    expect(calls('account_logout')).toEqual([{ tool: 'claude', dir: CLAUDE.configDir }]);
    expect(calls('account_status').filter((args) => args.dir === CLAUDE.configDir)).toHaveLength(2);
    expect(row('Pessoal').querySelector('.account-error')?.textContent).toBe('Não foi possível sair da conta: falhou');
  });
});
