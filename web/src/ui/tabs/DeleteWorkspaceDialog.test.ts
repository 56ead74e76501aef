import { act, createElement, Fragment } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { InstanceData } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { DeleteWorkspaceDialog } = await import('./DeleteWorkspaceDialog');
const { WorkspaceMenu } = await import('./WorkspaceMenu');
const { WorkspaceTabs } = await import('./WorkspaceTabs');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const shell: InstanceData = { name: 'Dev', tool: 'shell', role: 'Livre', instructions: '', cwd: '/w' };

describe('DeleteWorkspaceDialog', () => {
  const view = useTestRoot();

  async function show(instances: number) {
    const store = oneWorkspaceStore([], Object.fromEntries(Array.from({ length: instances }, (_, i) => [`i${i}`, shell])));
    const tree = createElement(Fragment, null, createElement(WorkspaceTabs), createElement(WorkspaceMenu), createElement(DeleteWorkspaceDialog));
    await act(() => view.root.render(createElement(PageProvider, { page: testPage(store) }, tree)));
    return store;
  }

  it.each([
    [0, 'As 0 instâncias serão encerradas'],
    [1, 'A 1 instância será encerrada'],
    [3, 'As 3 instâncias serão encerradas'],
  ])('with %i instances says "%s"', async (count, start) => {
    const store = await show(count);
    await act(() => store.setState({ deleteTarget: 'w1' }));
    expect(view.host.querySelector('.modal-body')!.textContent).toBe(
      `${start} e os terminais e ligações serão removidos deste workspace. Os arquivos na pasta do projeto serão preservados.`,
    );
  });

  it('opened from the tab menu, gives the focus back to the tab as it closes', async () => {
    const store = await show(1);
    const tab = view.host.querySelector<HTMLButtonElement>('[role="tab"]')!;
    tab.focus();
    await act(() => store.setState({ menu: { workspaceId: 'w1', x: 0, y: 0 } }));
    const item = [...view.host.querySelectorAll<HTMLButtonElement>('[role="menuitem"]')].find((entry) => entry.textContent === 'Excluir workspace')!;
    await act(() => item.click());
    expect(document.activeElement?.textContent).toBe('Cancelar');
    await act(() => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(store.getState().deleteTarget).toBeNull();
    expect(document.activeElement).toBe(tab);
  });
});
