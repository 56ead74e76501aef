// Workspace tab actions: creating, renaming, re-foldering, selecting, saving and
// deleting workspaces, each reported through the toast.
import { isShell } from '../commands/bridge';
import { assistant_conversation_reset } from '../assistant/assistant_chat';
import { agent_stop } from '../commands/agents';
import { board_remove } from '../commands/storage';
import { terminal_close } from '../commands/terminals';
import type { SnapshotSave } from '../state/persistence';
import { DEFAULT_WORKSPACE_NAME } from '../model/snapshot';
import { template_find, workspace_from_template } from '../model/templates';
import type { Workspace } from '../model/types';
import { workspace_new, workspace_reidentify } from '../model/workspace';
import { showFailure, showToast } from '../notifications/toasts';
import { updateWorkspace, type AppStore } from '../state/app_store';
import { editedFrom, writeTimed, type EditingPage, type FieldEdit } from './edits_from_seen';

export const BLANK_SOURCE = 'blank';

// A copy of a workspace: fresh ids, the new name and folder; its instances that
// used the copied folder move to the new one.
export function workspaceCopy(original: Workspace, name: string, folder: string): Workspace {
  const copy = workspace_reidentify(original);
  const moves = original.cwd !== '';
  return {
    ...copy,
    name,
    cwd: folder,
    nodes: copy.nodes.map((node) =>
      moves && node.data.cwd === original.cwd ? { ...node, data: { ...node.data, cwd: folder } } : node,
    ),
  };
}

// The new workspace for the dialog's "Começar de" choice.
export function workspaceFromSource(
  workspaces: Workspace[],
  source: string,
  name: string,
  folder: string,
  home: string,
): Workspace {
  const original = workspaces.find((workspace) => workspace.id === source);
  if (original) return workspaceCopy(original, name, folder);
  const template = template_find(source);
  if (template) return workspace_from_template(template, name, folder || home);
  return workspace_new(name, folder);
}

export function createWorkspace(store: AppStore, source: string, name: string, folder: string): void {
  const state = store.getState();
  const workspace = workspaceFromSource(state.workspaces, source, name.trim(), folder.trim(), state.home);
  store.setState({
    workspaces: [...state.workspaces, workspace],
    active: workspace.id,
    settingsOpen: false,
    selectedLink: null,
    modal: null,
  });
}

export function selectWorkspace(store: AppStore, id: string): void {
  store.setState({ active: id, settingsOpen: false, selectedLink: null });
}

// A workspace's field as the rename or folder dialog saves it: the user's
// edit (held_edit), written where it is the later one, so a field saved
// untouched writes nothing over another page's change.
function changeWorkspaceFrom(page: EditingPage, id: string, field: 'name' | 'cwd', edit: FieldEdit<string> | null): void {
  const workspace = page.store.getState().workspaces.find((entry) => entry.id === id);
  if (workspace && edit) {
    const edits = { [field]: edit };
    const edited = editedFrom(page, ['workspaces', id], workspace as unknown as Record<string, unknown>, edits);
    writeTimed(page, edits, edited, (patch) => updateWorkspace(page.store, id, (current) => ({ ...current, ...patch })));
  }
  page.store.setState({ modal: null });
}

export function renameWorkspace(page: EditingPage, id: string, edit: FieldEdit<string> | null): void {
  const name = edit?.value.trim();
  if (edit && !name) return;
  changeWorkspaceFrom(page, id, 'name', edit && { ...edit, value: name! });
}

export function setWorkspaceFolder(page: EditingPage, id: string, edit: FieldEdit<string> | null): void {
  changeWorkspaceFrom(page, id, 'cwd', edit && { ...edit, value: edit.value.trim() });
}

export async function saveNow(store: AppStore, save: SnapshotSave): Promise<void> {
  try {
    await save();
    showToast(store, 'Workspaces salvos.');
  } catch (error) {
    showFailure(store, error, 'Não foi possível salvar');
  }
}

// The list without the workspace, never empty (`fallback` takes the place of
// the last one), and which one is shown next: the one now at the deleted
// one's place, else the last.
export function workspacesAfterDeletion(
  workspaces: Workspace[],
  active: string,
  deletedId: string,
  fallback: Workspace,
): { workspaces: Workspace[]; active: string } {
  const index = workspaces.findIndex((workspace) => workspace.id === deletedId);
  let remaining = workspaces.filter((workspace) => workspace.id !== deletedId);
  if (remaining.length === 0) remaining = [fallback];
  if (active !== deletedId) return { workspaces: remaining, active };
  return { workspaces: remaining, active: (remaining[index] ?? remaining[remaining.length - 1]).id };
}

// Everything that runs in the workspace stops and the snapshot without it is
// saved before the interface lets it go; any failure keeps it.
export async function deleteWorkspace(store: AppStore, id: string, save: SnapshotSave): Promise<void> {
  const workspace = store.getState().workspaces.find((candidate) => candidate.id === id);
  if (!workspace) return;
  try {
    if (isShell()) {
      await Promise.all([
        assistant_conversation_reset(id),
        board_remove(id),
        ...workspace.nodes.flatMap((node) => [terminal_close(node.id), agent_stop(node.id)]),
      ]);
    }
    // Made when the save's turn comes, so changes made meanwhile are kept.
    const fallback = workspace_new(DEFAULT_WORKSPACE_NAME, store.getState().home);
    await save({ edit: (snapshot) => ({ ...snapshot, ...workspacesAfterDeletion(snapshot.workspaces, snapshot.active ?? '', id, fallback) }) });
    store.setState((current) => {
      // Edits made to other workspaces while the save ran stay.
      const next = workspacesAfterDeletion(current.workspaces, current.active, id, fallback);
      return {
        workspaces: next.workspaces,
        active: next.active,
        selectedLink: null,
        deleteTarget: null,
      };
    });
    showToast(store, 'Workspace excluído. Os arquivos do projeto foram preservados.');
  } catch (error) {
    showFailure(store, error, 'Não foi possível excluir o workspace');
  }
}
