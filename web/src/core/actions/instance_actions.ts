// Creating and saving instances from the instance dialog.
import { isShell } from '../commands/bridge';
import { agent_stop } from '../commands/agents';
import { terminal_close } from '../commands/terminals';
import { newId } from '../ids';
import { changeClass, dataFromForm, formFromData, newInstanceName, type ChangeClass, type InstanceForm } from '../instance/instance_form';
import { jsonEqual } from '../model/snapshot_rebase';
import type { InstanceData, InstanceNode, Workspace } from '../model/types';
import { instancePlacement, NEW_INSTANCE_SIZE } from '../model/workspace';
import { requestReveal, updateWorkspace, type AppStore } from '../state/app_store';
import { editedFrom, writeTimed, type EditingPage, type FieldEdit, type FieldEdits } from './edits_from_seen';

const INSTANCE_GONE = 'A instância não existe mais neste workspace.';

// The workspace folder, else the home folder.
export const defaultFolder = (workspace: Workspace, home: string) => workspace.cwd || home;

export function newInstance(workspace: Workspace, form: InstanceForm, home: string): InstanceNode {
  return {
    id: newId(),
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: instancePlacement(workspace.nodes.length),
    style: { ...NEW_INSTANCE_SIZE },
    data: { ...dataFromForm(form, defaultFolder(workspace, home)), name: newInstanceName(form) } as InstanceData,
  };
}

export function createInstance(store: AppStore, workspaceId: string, form: InstanceForm): InstanceNode | undefined {
  const state = store.getState();
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  if (!workspace) return undefined;
  const node = newInstance(workspace, form, state.home);
  updateWorkspace(store, workspaceId, (current) => ({ ...current, nodes: [...current.nodes, node] }));
  requestReveal(store, node.id);
  return node;
}

// Writes what the user changed in the dialog (`edits`, by form field, each
// held from what the dialog showed as of the user's last change: held_edit):
// another page's change to a field the user left stays, the user's change
// replaces one made before it, which is named for that page, and gives way to
// one made after it, which the page says. A change that needs a new session
// closes the running one first, and one that changes its place in the flow
// pauses its links. The write is made on the instance as the store holds it
// once the session is closed: what another page changed meanwhile stays.
export async function saveInstance(
  page: EditingPage,
  workspaceId: string,
  instanceId: string,
  form: InstanceForm,
  edits: Record<string, FieldEdit<unknown>>,
): Promise<ChangeClass> {
  const { store } = page;
  const state = store.getState();
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  const node = workspace?.nodes.find((entry) => entry.id === instanceId);
  if (!workspace || !node) throw new Error(INSTANCE_GONE);
  const folder = defaultFolder(workspace, state.home);
  const asked: Record<string, unknown> = { ...dataFromForm(form, folder), name: form.name.trim() || newInstanceName({ ...form, name: '' }) };
  // What the dialog would have saved untouched, the form as the user's changes were made from.
  const seenForm = { ...formFromData(node.data, instanceId) } as unknown as Record<string, unknown>;
  for (const [field, edit] of Object.entries(edits)) seenForm[field] = edit.from;
  const seen = seenForm as unknown as InstanceForm;
  const shown: Record<string, unknown> = { ...dataFromForm(seen, folder), name: seen.name };
  // Each stored field the form changes, timed by the user's last change of its
  // form field (a field the form derives: by their last change in the form).
  const last = Math.max(...Object.values(edits).map((edit) => edit.at));
  const changed: FieldEdits = {};
  for (const [field, value] of Object.entries(asked))
    if (!jsonEqual(value, shown[field])) changed[field] = { value, from: shown[field], at: edits[field]?.at ?? last };
  const path = ['workspaces', workspaceId, 'nodes', instanceId, 'data'];
  const fields = (data: InstanceData) => data as unknown as Record<string, unknown>;
  const kind = changeClass(node.data, { ...node.data, ...editedFrom({ ...page, replacing: () => {} }, path, fields(node.data), changed, false) });
  if ((kind === 'links' || kind === 'session') && isShell()) await Promise.all([terminal_close(instanceId), agent_stop(instanceId)]);
  const now = store
    .getState()
    .workspaces.find((entry) => entry.id === workspaceId)
    ?.nodes.find((entry) => entry.id === instanceId);
  if (!now) throw new Error(INSTANCE_GONE);
  const edited = editedFrom(page, path, fields(now.data), changed);
  const withData = (patch: Record<string, unknown>) => (current: Workspace) => ({
    ...current,
    nodes: current.nodes.map((entry) => (entry.id === instanceId ? { ...entry, data: { ...entry.data, ...patch } } : entry)),
  });
  writeTimed(page, changed, edited, (patch) => updateWorkspace(store, workspaceId, withData(patch)));
  if (kind === 'links')
    page.editAt(last, () =>
      updateWorkspace(store, workspaceId, (current) => ({
        ...current,
        edges: current.edges.map((edge) =>
          edge.source === instanceId || edge.target === instanceId ? { ...edge, data: { ...edge.data, enabled: false } } : edge,
        ),
      })),
    );
  return kind;
}
