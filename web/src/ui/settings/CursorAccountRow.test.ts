import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CursorStatus } from '../../core/accounts/cursor_view';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { CursorAccountRow } = await import('./CursorAccountRow');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');
const { deferred } = bridge;

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const INSTALL = 'curl https://cursor.com/install -fsS | bash';
const status = (change: Partial<CursorStatus> = {}): CursorStatus => ({
  installed: true,
  loggedIn: false,
  detail: '',
  install: INSTALL,
  usageUrl: 'https://cursor.com/dashboard?tab=usage',
  ...change,
});

describe('the Cursor row of Contas', () => {
  const view = useTestRoot();
  let answers: Record<string, () => Promise<unknown>>;

  beforeEach(() => {
    bridge.fake.reset();
    answers = { cursor_account_status: async () => status() };
    bridge.fake.answer = ({ cmd }) => (answers[cmd] ?? (async () => null))();
  });

  const show = () =>
    act(async () => view.root.render(createElement(PageProvider, { page: testPage(oneWorkspaceStore([])) }, createElement(CursorAccountRow))));
  const stateText = () => view.host.querySelector('.account-line .muted')?.textContent;
  const button = (name: string) =>
    [...view.host.querySelectorAll<HTMLButtonElement>('button')].find(
      (entry) => entry.textContent === name || entry.getAttribute('aria-label') === name,
    );
  const click = (name: string) => act(async () => button(name)!.click());

  it.each([
    { name: 'missing', read: status({ installed: false }), text: 'Cursor CLI não instalado', action: 'Entrar', enabled: false },
    { name: 'logged out', read: status(), text: 'Não conectada', action: 'Entrar', enabled: true },
    { name: 'logged in', read: status({ loggedIn: true, detail: 'ana@exemplo.com · Pro' }), text: 'ana@exemplo.com · Pro', action: 'Sair do Cursor', enabled: true },
    { name: 'logged in without detail', read: status({ loggedIn: true }), text: 'Conectada', action: 'Sair do Cursor', enabled: true },
  ])('reads the account once as it opens: $name', async ({ read, text, action, enabled }) => {
    answers.cursor_account_status = async () => read;
    await show();
    expect(bridge.fake.commands()).toEqual(['cursor_account_status']);
    expect(stateText()).toBe(text);
    expect(button(action)?.disabled).toBe(!enabled);
    expect(view.host.querySelector('code')?.textContent).toBe(read.installed ? undefined : INSTALL);
    expect(!!button('Copiar comando de instalação do Cursor CLI')).toBe(!read.installed);
    expect(view.host.querySelector('a')?.textContent).toBe(read.loggedIn ? 'Ver uso' : undefined);
  });

  it('shows the first read, a login that ends logged in, and a logout', async () => {
    const first = deferred<CursorStatus>();
    answers.cursor_account_status = () => first.promise;
    await show();
    expect(stateText()).toBe('Verificando…');
    await act(async () => first.resolve(status()));

    const login = deferred<CursorStatus & { ok: boolean }>();
    answers.cursor_account_login = () => login.promise;
    await click('Entrar');
    expect(stateText()).toBe('Aguardando autorização no navegador');
    expect(view.host.textContent).toContain('Autorize no navegador que o Cursor abriu. Ao concluir, a conta conecta sozinha.');
    await click('Cancelar');
    expect(bridge.fake.commands()).toContain('cursor_account_login_cancel');
    await act(async () => login.resolve({ ...status({ loggedIn: true }), ok: true }));
    expect(stateText()).toBe('Conectada');
    expect(view.host.querySelector('.account-error')).toBeNull();

    answers.cursor_account_logout = async () => status();
    await click('Sair do Cursor');
    expect(stateText()).toBe('Não conectada');
  });

  it('a login that does not end logged in, or a failing command, shows its text under the row', async () => {
    await show();
    answers.cursor_account_login = async () => ({ ...status(), ok: false });
    await click('Entrar');
    expect(view.host.querySelector('.account-error')?.textContent).toBe('O login não foi concluído. Tente de novo.');
    answers.cursor_account_status = () => Promise.reject('O Cursor CLI não está instalado.');
    await click('Atualizar conta do Cursor');
    expect(view.host.querySelector('.account-error')?.textContent).toBe('O Cursor CLI não está instalado.');
  });
});
