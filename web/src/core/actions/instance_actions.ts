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
import { editedFrom, type EditingPage } from './edits_from_seen';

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

// Writes what the user changed in the dialog from what it showed as it opened
// (`seen`): another page's change to a field the user left stays, and one the
// user's change replaces is named for that page. A change that needs a new
// session closes the running one first, and one that changes its place in the
// flow pauses its links. The write is made on the instance as the store holds
// it once the session is closed: what another page changed meanwhile stays.
export async function saveInstance(
  page: EditingPage,
  workspaceId: string,
  instanceId: string,
  form: InstanceForm,
  seen: InstanceData,
): Promise<ChangeClass> {
  const { store } = page;
  const state = store.getState();
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  const node = workspace?.nodes.find((entry) => entry.id === instanceId);
  if (!workspace || !node) throw new Error(INSTANCE_GONE);
  const folder = defaultFolder(workspace, state.home);
  const asked: Record<string, unknown> = { ...dataFromForm(form, folder), name: form.name.trim() || newInstanceName({ ...form, name: '' }) };
  // What the dialog would have saved untouched: a field it only writes in its own form is no change.
  const shown: Record<string, unknown> = { ...dataFromForm(formFromData(seen, instanceId), folder), name: seen.name };
  const changed = Object.fromEntries(Object.entries(asked).filter(([field, value]) => !jsonEqual(value, shown[field])));
  const path = ['workspaces', workspaceId, 'nodes', instanceId, 'data'];
  const fields = (data: InstanceData) => data as unknown as Record<string, unknown>;
  const edited = (data: InstanceData, into: Pick<EditingPage, 'replacing'>) =>
    ({ ...data, ...editedFrom(into, path, fields(data), changed, fields(seen)) }) as InstanceData;
  const kind = changeClass(node.data, edited(node.data, { replacing: () => {} }));
  if ((kind === 'links' || kind === 'session') && isShell()) await Promise.all([terminal_close(instanceId), agent_stop(instanceId)]);
  const now = store
    .getState()
    .workspaces.find((entry) => entry.id === workspaceId)
    ?.nodes.find((entry) => entry.id === instanceId);
  if (!now) throw new Error(INSTANCE_GONE);
  const data = edited(now.data, page);
  updateWorkspace(store, workspaceId, (current) => ({
    ...current,
    nodes: current.nodes.map((entry) => (entry.id === instanceId ? { ...entry, data } : entry)),
    edges:
      kind === 'links'
        ? current.edges.map((edge) =>
            edge.source === instanceId || edge.target === instanceId ? { ...edge, data: { ...edge.data, enabled: false } } : edge,
          )
        : current.edges,
  }));
  return kind;
}
