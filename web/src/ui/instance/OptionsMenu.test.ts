import { act, createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { InstanceTarget } from '../../core/page/instance_commands';
import { oneWorkspaceStore } from '../../core/testing/one_workspace_store';
import { testPage } from '../../core/testing/test_page';
import { PageProvider } from '../app_context';
import { useTestRoot } from '../testing/test_root';
import { OptionsMenu, type MenuEntry } from './OptionsMenu';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ENTRIES: MenuEntry[] = [{ command: 'copy-selection' }, { command: 'edit-instance' }, { command: 'open-session' }];

describe('OptionsMenu', () => {
  const view = useTestRoot();

  async function open(selection: string) {
    const store = oneWorkspaceStore([], { i1: { name: 'Ana', tool: 'shell', role: 'Livre', instructions: '', cwd: '/w' } });
    store.setState({ active: 'w1' });
    const page = testPage(store);
    const onClose = vi.fn();
    const onError = vi.fn();
    const target: InstanceTarget = { instanceId: 'i1', selection: () => selection };
    // Beside the test's root, which React clears as it renders.
    document.querySelector('#menu-opener')?.remove();
    const opener = document.createElement('button');
    opener.id = 'menu-opener';
    document.body.append(opener);
    opener.focus();
    await act(() =>
      view.root.render(
        createElement(PageProvider, { page }, createElement(OptionsMenu, { title: 'Ana', at: { x: 0, y: 0 }, entries: ENTRIES, target, onClose, onError })),
      ),
    );
    const item = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((button) => button.textContent === label)!;
    return { page, onClose, onError, item, opener };
  }

  it('lists the registered labels; a session command is off outside Kestrova', async () => {
    const { item } = await open('');
    expect([item('Copiar seleção').disabled, item('Editar configurações').disabled, item('Abrir sessão').disabled]).toEqual([false, false, true]);
  });

  it.each([
    { name: 'a state change applies and the menu closes', label: 'Editar configurações', selection: '', closed: true, error: null, modal: true, copied: [] },
    { name: 'a copy closes the menu once written', label: 'Copiar seleção', selection: 'ls -la', closed: true, error: null, modal: false, copied: ['ls -la'] },
    { name: 'a failure keeps the menu and shows why', label: 'Copiar seleção', selection: '', closed: false, error: 'Selecione o texto que deseja copiar.', modal: false, copied: [] },
  ])('$name', async ({ label, selection, closed, error, modal, copied }) => {
    const { page, onClose, onError, item } = await open(selection);
    await act(async () => item(label).click());
    expect(onClose).toHaveBeenCalledTimes(closed ? 1 : 0);
    expect(onError.mock.calls).toEqual(error ? [[error]] : []);
    expect([page.store.getState().modal !== null, page.copied]).toEqual([modal, copied]);
  });

  type Menu = { menu: HTMLElement; item: (label: string) => HTMLButtonElement };
  const key = (name: string) => ({ menu }: Menu) => menu.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
  it.each([
    { name: 'Escape', leave: key('Escape') },
    { name: 'Tab', leave: key('Tab') },
    { name: 'an item that opens a dialog', leave: ({ item }: Menu) => item('Editar configurações').click() },
  ])('left with $name, gives the focus back to what opened it', async ({ leave }) => {
    const { onClose, item, opener } = await open('');
    const menu = document.querySelector<HTMLElement>('[role="menu"]')!;
    expect(document.activeElement).toBe(menu);
    await act(() => leave({ menu, item }));
    expect([onClose.mock.calls.length, document.activeElement === opener]).toEqual([1, true]);
  });
});
