import { act, createElement, Fragment } from 'react';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { PluginCatalogue } = await import('./PluginCatalogue');
const { PluginsMenu } = await import('./PluginsMenu');
const { registerCardKind } = await import('../cards/card_registry');
const { PageProvider, useApp } = await import('../app_context');
const { activeWorkspace, createAppStore } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { testCardKind } = await import('../testing/test_card_kind');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const kind = (list: 'notes' | 'logs', name: string, category: string, menuItem: string) => {
  const base = testCardKind(list);
  return { ...base, catalogue: { ...base.catalogue, name, category, description: `${name} no workspace.` }, menuItem };
};
const unregister = [registerCardKind(kind('notes', 'Notas', 'Projeto', '+ Nota')), registerCardKind(kind('logs', 'Logs', 'Dados', '+ Log'))];
afterAll(() => unregister.forEach((stop) => stop()));

function Frame() {
  const workspace = useApp(activeWorkspace);
  return createElement(Fragment, null, createElement(PluginsMenu, { workspace }), createElement(PluginCatalogue));
}

describe('the catalogue and the "Plugins" menu', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;

  beforeEach(async () => {
    bridge.fake.reset();
    store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(Frame))));
  });

  const buttonNamed = (name: string) =>
    [...view.host.querySelectorAll<HTMLButtonElement>('button')].find((button) => (button.getAttribute('aria-label') ?? button.textContent?.trim()) === name);
  const click = (name: string) => act(async () => buttonNamed(name)!.click());
  const menuItems = () => [...view.host.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent);
  const entries = () => [...view.host.querySelectorAll('.catalogue-entry')].map((entry) => [entry.querySelector('strong')?.textContent, entry.querySelector('.catalogue-state')?.textContent]);

  it('with no plugin on, the menu only leads to the catalogue', async () => {
    await click('Plugins');
    expect(menuItems()).toEqual(['Ativar plugins']);
    await click('Ativar plugins');
    expect(store.getState().catalogueOpen).toBe(true);
    expect(entries()).toEqual([
      ['AI Memory', 'Disponível'],
      ['Notas', 'Disponível'],
      ['Logs', 'Disponível'],
      ['Git', 'Disponível'],
    ]);
    expect(view.host.querySelector('.catalogue-footer')?.textContent).toContain('Ativar aqui vale só para Loja.');
  });

  it('turning Notas on closes the catalogue and adds the first note; the menu then adds more', async () => {
    await act(async () => store.setState({ catalogueOpen: true }));
    expect(buttonNamed('Ativar Notas neste workspace')?.title).toBe('Somente no workspace Loja');
    await click('Ativar Notas neste workspace');
    expect(store.getState().catalogueOpen).toBe(false);
    expect(store.getState().workspaces[0].notes).toHaveLength(1);
    await click('Plugins');
    expect(menuItems()).toEqual(['+ Nota', 'Gerenciar plugins']);
    await click('+ Nota');
    expect(store.getState().workspaces[0].notes).toHaveLength(2);
    expect(menuItems()).toEqual([]);
    await act(async () => store.setState({ catalogueOpen: true }));
    expect(entries()).toEqual([
      ['AI Memory', 'Disponível'],
      ['Notas', 'Ativo'],
      ['Logs', 'Disponível'],
      ['Git', 'Disponível'],
    ]);
  });

  it('AI Memory adds the memory card and opens its panel; turned off, the card goes with a notice', async () => {
    await act(async () => store.setState({ catalogueOpen: true }));
    await click('Ativar AI Memory neste workspace');
    expect(store.getState()).toMatchObject({ catalogueOpen: false, memoryPanelOpen: true });
    expect(store.getState().workspaces[0].memory).toMatchObject({ workspace: 'default', links: {}, position: { y: 120 } });
    await act(async () => store.setState({ catalogueOpen: true }));
    expect(entries()).toContainEqual(['AI Memory', 'Ativo']);
    await click('Desativar AI Memory neste workspace');
    expect(store.getState().workspaces[0].memory).toBeUndefined();
    expect(store.getState().memoryPanelOpen).toBe(false);
    expect(store.getState().toasts.at(-1)?.text).toBe('Memória removida de Loja.');
  });

  it('filters by category and by the search', async () => {
    await act(async () => store.setState({ catalogueOpen: true }));
    await click('Dados');
    expect(entries().map(([name]) => name)).toEqual(['Logs']);
    const search = view.host.querySelector<HTMLInputElement>('[aria-label="Buscar plugin"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(search, 'notas');
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(view.host.querySelector('.catalogue-entries')?.textContent).toBe('Nenhum plugin encontrado para essa busca.');
  });

  it('Git turns on and off as a workspace setting, keeping its other choices, with no card and no menu item', async () => {
    await act(async () => store.setState({ catalogueOpen: true }));
    await click('Ativar Git neste workspace');
    const git = () => store.getState().workspaces[0].git;
    expect(git()).toEqual({ enabled: true });
    expect(store.getState().toasts.at(-1)?.text).toBe('Git ativado em Loja. Ele aparece no canto superior direito.');
    expect(entries()).toContainEqual(['Git', 'Ativo']);

    await act(async () => store.setState({ workspaces: [{ ...store.getState().workspaces[0], git: { enabled: true, ide: 'code' } }] }));
    await click('Desativar Git neste workspace');
    expect(git()).toEqual({ enabled: false, ide: 'code' });
    expect(store.getState().toasts.at(-1)?.text).toBe('Git desativado em Loja.');
    await click('Plugins');
    expect(menuItems()).toEqual(['Ativar plugins']);
  });
});
