import { act, createElement } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dismissToast, showFailure, showToast } from '../../core/notifications/toasts';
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

  afterEach(() => vi.useRealTimers());

  it('keeps a lasting toast past every toast\'s time, until it is closed', async () => {
    vi.useFakeTimers();
    const store = oneWorkspaceStore();
    await act(() => view.root.render(createElement(StoreProvider, { value: store }, createElement(Toasts))));
    let lasting: number | undefined;
    await act(() => {
      showFailure(store, 'Disco cheio.', 'Não foi possível salvar os workspaces');
      lasting = showToast(store, 'As senhas e os tokens de 1 card não foram guardados.', 'error', true);
    });
    await act(() => vi.advanceTimersByTime(60_000));
    expect(shownToasts(store.getState())).toEqual([{ kind: 'error', text: 'As senhas e os tokens de 1 card não foram guardados.' }]);
    await act(() => dismissToast(store, lasting!));
    expect(view.host.querySelector('.toast')).toBeNull();
  });
});
