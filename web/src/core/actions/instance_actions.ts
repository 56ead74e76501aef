// Creating and saving instances from the instance dialog.
import { isShell } from '../commands/bridge';
import { agent_stop } from '../commands/agents';
import { terminal_close } from '../commands/terminals';
import { newId } from '../ids';
import { changeClass, dataFromForm, newInstanceName, type ChangeClass, type InstanceForm } from '../instance/instance_form';
import type { InstanceData, InstanceNode, Workspace } from '../model/types';
import { instancePlacement, NEW_INSTANCE_SIZE } from '../model/workspace';
import { requestReveal, updateWorkspace, type AppStore } from '../state/app_store';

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

// Replaces the instance's data; a change that needs a new session closes the
// running one first, and one that changes its place in the flow pauses its links.
export async function saveInstance(
  store: AppStore,
  workspaceId: string,
  instanceId: string,
  form: InstanceForm,
): Promise<ChangeClass> {
  const state = store.getState();
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  const node = workspace?.nodes.find((entry) => entry.id === instanceId);
  if (!workspace || !node) throw new Error('A instância não existe mais neste workspace.');
  const data: InstanceData = {
    ...node.data,
    ...dataFromForm(form, defaultFolder(workspace, state.home)),
    name: form.name.trim() || newInstanceName({ ...form, name: '' }),
  };
  const kind = changeClass(node.data, data);
  if ((kind === 'links' || kind === 'session') && isShell()) await Promise.all([terminal_close(instanceId), agent_stop(instanceId)]);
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
