// The memory card's actions: keeping the server overview, turning the memory
// on and off for the active workspace, creating, changing, linking and moving
// the card.
import { isShell } from '../commands/bridge';
import { memory_overview, memory_setup } from '../commands/assistant_memory';
import { isAgentTool } from '../constants';
import { errorText } from '../error_text';
import { newMemoryCard, type MemoryOverview, type MemorySetup } from '../memory/memory_model';
import type { CardAnchor, MemoryCard, Point } from '../model/types';
import { showToast } from '../notifications/toasts';
import { activeWorkspace, requestFocus, updateWorkspace, type AppStore } from '../state/app_store';

// Asks the server again; outside the desktop shell nothing is asked.
export async function refreshMemoryOverview(store: AppStore): Promise<void> {
  if (!isShell()) return;
  let overview: MemoryOverview;
  try {
    overview = await memory_overview<MemoryOverview>();
  } catch (failure) {
    overview = { serverUrl: '', online: false, projects: [], error: errorText(failure) };
  }
  store.setState({ memoryOverview: overview });
}

export function openMemoryPanel(store: AppStore): void {
  store.setState({ memoryPanelOpen: true, selectedCard: null, selectedLink: null });
}

// The active workspace's new memory card, its panel opened and the canvas on it.
export function memoryCardCreate(store: AppStore): void {
  const state = store.getState();
  const workspace = activeWorkspace(state);
  const card = newMemoryCard(workspace, state.memoryOverview);
  updateWorkspace(store, workspace.id, (current) => ({ ...current, memory: card }));
  store.setState({ catalogueOpen: false });
  openMemoryPanel(store);
  setTimeout(() => requestFocus(store, 'memory'), 0);
}

// Turning the memory on checks that ai-memory is installed first, else offers its installation.
export async function memoryCardToggle(store: AppStore, on: boolean): Promise<void> {
  const workspace = activeWorkspace(store.getState());
  if (!on) {
    updateWorkspace(store, workspace.id, ({ memory: _removed, ...rest }) => rest);
    store.setState({ memoryPanelOpen: false });
    showToast(store, `Memória removida de ${workspace.name}.`);
    return;
  }
  store.setState({ catalogueOpen: false });
  if (!isShell()) {
    memoryCardCreate(store);
    return;
  }
  let installed = true;
  try {
    installed = (await memory_setup<MemorySetup>()).installed;
  } catch {
    // Without an answer the card is made anyway; its panel tells what is wrong.
  }
  if (installed) memoryCardCreate(store);
  else store.setState({ memorySettingsOpen: true });
}

export function changeMemoryCard(store: AppStore, workspaceId: string, card: MemoryCard): void {
  updateWorkspace(store, workspaceId, (workspace) => (workspace.memory ? { ...workspace, memory: card } : workspace));
}

export function moveMemoryCard(store: AppStore, workspaceId: string, position: Point): void {
  updateWorkspace(store, workspaceId, (workspace) =>
    workspace.memory && (workspace.memory.position.x !== position.x || workspace.memory.position.y !== position.y)
      ? { ...workspace, memory: { ...workspace.memory, position } }
      : workspace,
  );
}

// An instance joined to the memory card: an agent keeps its access or starts reading.
export function linkMemory(store: AppStore, workspaceId: string, instanceId: string, anchor: CardAnchor): void {
  const workspace = store.getState().workspaces.find((entry) => entry.id === workspaceId);
  const memory = workspace?.memory;
  if (!workspace || !memory) return;
  const instance = workspace.nodes.find((node) => node.id === instanceId);
  if (!instance || !isAgentTool(instance.data.tool)) {
    showToast(store, 'A memória pode ser ligada a instâncias de Claude Code, Codex, OpenCode ou Cursor.', 'warning');
    return;
  }
  changeMemoryCard(store, workspaceId, {
    ...memory,
    links: { ...memory.links, [instanceId]: memory.links[instanceId] ?? 'read' },
    anchors: { ...memory.anchors, [instanceId]: anchor },
  });
  openMemoryPanel(store);
}
