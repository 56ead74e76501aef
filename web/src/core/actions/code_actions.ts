// Opening the code viewer on a code card of any workspace: that workspace
// becomes the active one and the viewer shows the file at the line.
import type { CodeCard } from '../model/types';
import { selectWorkspace } from './workspace_actions';
import type { AppStore } from '../state/app_store';

export function openCode(store: AppStore, card: string, path = '', line = 0): boolean {
  const workspace = store.getState().workspaces.find((entry) => (entry.codes ?? []).some((code: CodeCard) => code.id === card));
  if (!workspace) return false;
  if (workspace.id !== store.getState().active) selectWorkspace(store, workspace.id);
  store.setState((state) => ({
    codeTarget: { workspaceId: workspace.id, card, path, line, request: (state.codeTarget?.request ?? 0) + 1 },
  }));
  return true;
}

export const closeCode = (store: AppStore) => store.setState({ codeTarget: null });
