// The interface-wide state: the persisted snapshot state and the view state.
// Changes go through the small setters here; side effects live in the actions.
import { createStore } from 'zustand/vanilla';
import type { AgentEvent } from '../commands/events';
import type { KeptConversation } from '../agent/conversation_take';
import { stateFromSnapshot, type SnapshotState } from '../model/snapshot';
import type { CardListName, InstanceData, Workspace, WorkspaceSnapshot } from '../model/types';
import type { FolderInfo } from '../folders/folder_view';
import type { StillRunning } from '../instance/still_running';
import type { Notice } from './notices';
import type { MemoryOverview } from '../memory/memory_model';
import { historyWith } from './agent_history';

export const SETTINGS_SECTIONS = ['Aparência', 'Instruções e regras', 'Contas', 'Workspaces', 'Changelog'] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];

export type Modal =
  | { kind: 'workspace' }
  | { kind: 'rename'; workspaceId: string }
  | { kind: 'workspace-folder'; workspaceId: string }
  // The instance dialog: a new instance, or the one with `instanceId`.
  | { kind: 'instance'; workspaceId: string; instanceId?: string };

// Asks the active canvas to show one node; each request has a new number.
export interface FocusRequest {
  id: string;
  request: number;
  soft: boolean;
  // Only move the view until the node is in it: no selection, no zoom in.
  reveal?: boolean;
}

// The code viewer's card and the file and line it is to show; each request has a new number.
export interface CodeTarget {
  workspaceId: string;
  card: string;
  path: string;
  line: number;
  request: number;
}

// The card whose panel is open, in the active workspace.
export interface SelectedCard {
  list: CardListName;
  id: string;
}

// A plugin the user was warned about turning off: a second press on it before
// `until` removes its cards.
export interface PluginConfirm {
  workspaceId: string;
  list: CardListName;
  until: number;
}

// Asks "Contas" to bring one tool's group into view; each request has a new number.
export interface AccountsFocus {
  tool: string;
  request: number;
}

export interface ViewState {
  settingsOpen: boolean;
  settingsSection: SettingsSection;
  accountsFocus: AccountsFocus | null;
  catalogueOpen: boolean;
  // The instance list beside the canvas.
  navigatorOpen: boolean;
  // The workspace assistant's panel over the canvas.
  assistantOpen: boolean;
  searchOpen: boolean;
  // The board screen in place of the canvas, and a card it is to open (from the search).
  boardOpen: boolean;
  boardCard: string | null;
  tourOpen: boolean;
  selectedCard: SelectedCard | null;
  pluginConfirm: PluginConfirm | null;
  modal: Modal | null;
  // The workspace menu, at a point of the window.
  menu: { workspaceId: string; x: number; y: number } | null;
  // The workspace whose delete confirmation is open.
  deleteTarget: string | null;
  selectedLink: string | null;
  // The page's toasts, the newest last (notifications/toasts).
  toasts: Notice[];
  // Instance id to what it waits for.
  attention: Record<string, 'question' | 'error'>;
  windowFocused: boolean;
  // The home folder: the default folder of new workspaces.
  home: string;
  agentHistory: AgentEvent[];
  // The terminals and sessions that ran when the page loaded; their nodes take them up.
  stillRunning: StillRunning | null;
  focusRequest: FocusRequest | null;
  // The last chosen shell; the next new instance starts with it.
  lastShell: string;
  // Instance id to how often its conversation started anew (a session opened,
  // "/clear"); the views of the old one start empty (instance_resets).
  conversationResets: Record<string, number>;
  // Instance id to what its conversation restarted from (instance_resets).
  keptConversations: Record<string, KeptConversation>;
  // Instance id to how often its session was closed from outside its node (a
  // saved change that needs a new session); the node lets the session go.
  sessionResets: Record<string, number>;
  codeTarget: CodeTarget | null;
  // Folder card summaries by path.
  folderInfo: Record<string, FolderInfo>;
  // The ai-memory server's overview, one for all workspaces; null before the first answer.
  memoryOverview: MemoryOverview | null;
  // The memory panel of the active workspace, and the ai-memory settings dialog.
  memoryPanelOpen: boolean;
  memorySettingsOpen: boolean;
  // How often a Git action of the page changed a repository: what shows a
  // repository's state reads it again when this moves.
  repoChanges: number;
}

export type AppState = SnapshotState & ViewState;

// The fields saved in the snapshot; a change to any of them schedules a save.
export const PERSISTED_FIELDS = [
  'workspaces',
  'global',
  'active',
  'theme',
  'accent',
  'showFlowReport',
  'compactTools',
  'notifications',
  'accounts',
] as const satisfies readonly (keyof SnapshotState)[];

// `windowFocused`: whether the page's window has the focus as it starts.
export function createAppStore(snapshot: WorkspaceSnapshot, windowFocused = true) {
  return createStore<AppState>()(() => ({
    ...stateFromSnapshot(snapshot),
    settingsOpen: false,
    settingsSection: 'Aparência',
    accountsFocus: null,
    catalogueOpen: false,
    navigatorOpen: false,
    assistantOpen: false,
    searchOpen: false,
    boardOpen: false,
    boardCard: null,
    tourOpen: false,
    selectedCard: null,
    pluginConfirm: null,
    modal: null,
    menu: null,
    deleteTarget: null,
    selectedLink: null,
    toasts: [],
    attention: {},
    windowFocused,
    home: '',
    agentHistory: [],
    stillRunning: null,
    focusRequest: null,
    lastShell: '',
    conversationResets: {},
    keptConversations: {},
    sessionResets: {},
    codeTarget: null,
    folderInfo: {},
    memoryOverview: null,
    memoryPanelOpen: false,
    memorySettingsOpen: false,
    repoChanges: 0,
  }));
}

export type AppStore = ReturnType<typeof createAppStore>;

// A change that gives the workspace back as it was changes nothing (no save).
export function updateWorkspace(store: AppStore, id: string, change: (workspace: Workspace) => Workspace): void {
  store.setState((state) => {
    let changed = false;
    const workspaces = state.workspaces.map((workspace) => {
      if (workspace.id !== id) return workspace;
      const next = change(workspace);
      changed ||= next !== workspace;
      return next;
    });
    return changed ? { workspaces } : state;
  });
}

// The instance's data merged with `change`, in whichever workspace holds it.
export function updateInstanceData(store: AppStore, instanceId: string, change: Partial<InstanceData>): void {
  store.setState((state) => ({
    workspaces: state.workspaces.map((workspace) =>
      workspace.nodes.some((node) => node.id === instanceId)
        ? {
            ...workspace,
            nodes: workspace.nodes.map((node) =>
              node.id === instanceId ? { ...node, data: { ...node.data, ...change } } : node,
            ),
          }
        : workspace,
    ),
  }));
}

export function addAgentEvent(store: AppStore, event: AgentEvent): void {
  store.setState((state) => ({ agentHistory: historyWith(state.agentHistory, event) }));
}

export const activeWorkspace = (state: AppState): Workspace =>
  state.workspaces.find((workspace) => workspace.id === state.active) ?? state.workspaces[0];

export function requestFocus(store: AppStore, id: string, soft = false): void {
  store.setState((state) => ({ focusRequest: { id, soft, request: (state.focusRequest?.request ?? 0) + 1 } }));
}

// A node placed where the view may not reach (a new instance) is brought into it.
export function requestReveal(store: AppStore, id: string): void {
  store.setState((state) => ({ focusRequest: { id, soft: true, reveal: true, request: (state.focusRequest?.request ?? 0) + 1 } }));
}
