import { afterEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => ({ ...bridge, hasNativeDialogs: () => false }));

const { openLoginTab } = await import('./login_tab');

// A tab as window.open gives it: an empty page of the opener's origin.
function fakeTab() {
  const document = window.document.implementation.createHTMLDocument('');
  return { document, opener: window as unknown, closed: false, location: { href: 'about:blank' }, close: vi.fn() };
}

describe('the login tab of a served page', () => {
  afterEach(() => vi.restoreAllMocks());

  it('says what it waits for, then where it goes, instead of staying blank', () => {
    const tab = fakeTab();
    vi.spyOn(window, 'open').mockReturnValue(tab as unknown as Window);
    const login = openLoginTab('Codex');
    expect(tab.opener).toBeNull();
    expect([tab.document.title, tab.document.body.textContent]).toEqual(['Login do Codex', 'Aguardando o Codex mostrar a página de login…']);

    login.show('javascript:alert(1)');
    expect(tab.location.href).toBe('about:blank');
    const url = 'https://auth.openai.com/oauth/authorize?client_id=x';
    login.show(url);
    expect(tab.document.body.textContent).toBe(`Abrindo a página de login do Codex: ${url}`);
    expect(tab.location.href).toBe(url);
    login.close();
    expect(tab.close).not.toHaveBeenCalled();
  });

  it('goes when the login ends before its address', () => {
    const tab = fakeTab();
    vi.spyOn(window, 'open').mockReturnValue(tab as unknown as Window);
    openLoginTab('Claude Code').close();
    expect(tab.close).toHaveBeenCalledOnce();
  });
});
