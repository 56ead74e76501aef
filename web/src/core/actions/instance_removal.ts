// Removing an instance: its composer history, its terminal and session, then
// every reference to it in its workspace.
import { isShell } from '../commands/bridge';
import { agent_stop } from '../commands/agents';
import { terminal_close } from '../commands/terminals';
import { historyKey, type KeyValueStore } from '../model/local_store';
import { workspaceWithoutInstance } from '../model/workspace';
import { showFailure } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';

export async function removeInstance(store: AppStore, instanceId: string, storage: KeyValueStore | null): Promise<void> {
  try {
    storage?.removeItem(historyKey(instanceId));
  } catch {
    // Only the composer's history stays behind.
  }
  if (isShell()) {
    try {
      await Promise.all([terminal_close(instanceId), agent_stop(instanceId)]);
    } catch (error) {
      showFailure(store, error, 'Não foi possível remover a instância');
      return;
    }
  }
  store.setState((state) => ({
    workspaces: state.workspaces.map((workspace) =>
      workspace.nodes.some((node) => node.id === instanceId) ? workspaceWithoutInstance(workspace, instanceId) : workspace,
    ),
  }));
}
