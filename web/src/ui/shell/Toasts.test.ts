import { act, createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { showFailure, showToast } from '../../core/notifications/toasts';
import { oneWorkspaceStore } from '../../core/testing/one_workspace_store';
import { shownToasts } from '../../core/testing/shown_toasts';
import { StoreProvider } from '../app_context';
import { useTestRoot } from '../testing/test_root';
import { Toasts } from './Toasts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('Toasts', () => {
  const view = useTestRoot();

  it('shows a failure as an alert beside a later confirmation, each closed on its own', async () => {
    const store = oneWorkspaceStore();
    await act(() => view.root.render(createElement(StoreProvider, { value: store }, createElement(Toasts))));
    expect(view.host.querySelector('.toasts')).toBeNull();

    await act(() => {
      showFailure(store, 'Disco cheio.', 'Não foi possível salvar os workspaces');
      showToast(store, 'Workspaces salvos.');
    });
    const shown = () => [...view.host.querySelectorAll('.toast')].map((toast) => [toast.getAttribute('role'), toast.querySelector('.toast-text')!.textContent]);
    expect(shown()).toEqual([
      ['alert', 'Não foi possível salvar os workspaces: Disco cheio.'],
      ['status', 'Workspaces salvos.'],
    ]);

    await act(() => view.host.querySelectorAll<HTMLButtonElement>('[aria-label="Fechar aviso"]')[1].click());
    expect(shownToasts(store.getState())).toEqual([{ kind: 'error', text: 'Não foi possível salvar os workspaces: Disco cheio.' }]);
    expect(shown()).toEqual([['alert', 'Não foi possível salvar os workspaces: Disco cheio.']]);
  });
});
