// Reading a WorkspaceSnapshot: the local mirror, migrations, sanitising, and
// the interface state a snapshot gives.
import { apiCardKeyed } from './header_keys';
import { MIRROR_KEY, type KeyValueStore } from './local_store';
import type { Accent, CliAccount, NotificationSettings, Theme, Workspace, WorkspaceSnapshot } from './types';
import { workspace_new } from './workspace';

export const THEMES: readonly Theme[] = ['light', 'dim', 'dark'];
export const ACCENTS: readonly Accent[] = ['lime', 'blue', 'violet', 'pink', 'orange', 'teal'];

export const themeOf = (value: unknown): Theme => (THEMES.includes(value as Theme) ? (value as Theme) : 'dark');
export const accentOf = (value: unknown): Accent => (ACCENTS.includes(value as Accent) ? (value as Accent) : 'lime');

// Each switch is on unless stored as false.
export function notification_settings_normalize(value: unknown): NotificationSettings {
  const stored = value && typeof value === 'object' ? (value as Record<string, unknown>) : {};
  return { done: stored.done !== false, question: stored.question !== false, error: stored.error !== false };
}

export const DEFAULT_WORKSPACE_NAME = 'Kestrova';
// The first workspace has this id on every page: pages that start before
// anything is stored make the same one, and what each puts in it (a board
// card, kept by workspace id) is where the others look.
export const FIRST_WORKSPACE_ID = 'c5457435-10c7-43f3-89c5-8fa3684f5e52';

export function defaultSnapshot(): WorkspaceSnapshot {
  return { version: 1, workspaces: [{ ...workspace_new(DEFAULT_WORKSPACE_NAME, ''), id: FIRST_WORKSPACE_ID }], global: '' };
}

// The retired "hermes" tool runs as a plain shell; header rows of an older
// file get their ids.
export function snapshot_migrate(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return { ...snapshot, workspaces: snapshot.workspaces.map(workspaceMigrate) };
}

export function workspaceMigrate(workspace: Workspace): Workspace {
  return apisKeyed(withoutHermes(workspace));
}

function withoutHermes(workspace: Workspace): Workspace {
  if (!workspace.nodes.some((node) => node.data?.tool === 'hermes')) return workspace;
  return {
    ...workspace,
    nodes: workspace.nodes.map((node) =>
      node.data?.tool === 'hermes' ? { ...node, data: { ...node.data, tool: 'shell', shell: 'powershell' } } : node,
    ),
  };
}

function apisKeyed(workspace: Workspace): Workspace {
  const apis = workspace.apis?.map(apiCardKeyed);
  return apis && apis.some((card, at) => card !== workspace.apis![at]) ? { ...workspace, apis } : workspace;
}

// A non-finite coordinate anywhere resets every instance's non-finite ones to 0.
export function positions_sanitize(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  const finite = (point: { x: number; y: number }) => Number.isFinite(point?.x) && Number.isFinite(point?.y);
  if (snapshot.workspaces.every((workspace) => workspace.nodes.every((node) => finite(node.position)))) return snapshot;
  const zeroed = (value: unknown) => (Number.isFinite(value) ? (value as number) : 0);
  return {
    ...snapshot,
    workspaces: snapshot.workspaces.map((workspace) => ({
      ...workspace,
      nodes: workspace.nodes.map((node) => ({
        ...node,
        position: { x: zeroed(node.position?.x), y: zeroed(node.position?.y) },
      })),
    })),
  };
}

// The mirror, when it holds a usable snapshot; its accounts are not restored.
export function snapshot_read_local(storage: KeyValueStore | null): WorkspaceSnapshot {
  let stored: Partial<WorkspaceSnapshot> | null;
  try {
    stored = JSON.parse(storage?.getItem(MIRROR_KEY) ?? 'null');
  } catch {
    return defaultSnapshot();
  }
  if (stored?.version !== 1 || !Array.isArray(stored.workspaces) || stored.workspaces.length === 0)
    return defaultSnapshot();
  return snapshot_migrate({
    version: 1,
    workspaces: stored.workspaces,
    global: typeof stored.global === 'string' ? stored.global : '',
    active: stored.active,
    theme: themeOf(stored.theme),
    accent: accentOf(stored.accent),
    showFlowReport: stored.showFlowReport === true,
    compactTools: stored.compactTools === true,
    notifications: notification_settings_normalize(stored.notifications),
  });
}

// The persisted part of the interface state.
export interface SnapshotState {
  workspaces: Workspace[];
  active: string;
  global: string;
  accounts: CliAccount[];
  theme: Theme;
  accent: Accent;
  showFlowReport: boolean;
  compactTools: boolean;
  notifications: NotificationSettings;
}

export function stateFromSnapshot(snapshot: WorkspaceSnapshot): SnapshotState {
  const { workspaces } = snapshot;
  return {
    workspaces,
    active: workspaces.some((workspace) => workspace.id === snapshot.active) ? snapshot.active! : workspaces[0].id,
    global: snapshot.global ?? '',
    accounts: snapshot.accounts ?? [],
    theme: themeOf(snapshot.theme),
    accent: accentOf(snapshot.accent),
    showFlowReport: snapshot.showFlowReport === true,
    compactTools: snapshot.compactTools === true,
    notifications: notification_settings_normalize(snapshot.notifications),
  };
}

export function snapshotFromState(state: SnapshotState): WorkspaceSnapshot {
  const { workspaces, global, active, theme, accent, showFlowReport, compactTools, notifications, accounts } = state;
  return { version: 1, workspaces, global, active, theme, accent, showFlowReport, compactTools, notifications, accounts };
}
