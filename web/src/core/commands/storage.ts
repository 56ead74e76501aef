// Workspace and board storage commands.
import { invoke } from './bridge';
import type { CardSecretChange } from '../model/card_secrets';
import type { CardSecretClear, CardSecretTimes } from '../model/card_secrets_given';
import type { CardRef } from '../model/card_secret_status';
import type { SecretsWord } from '../model/secrets_file';
import type { Workspace, WorkspaceSnapshot } from '../model/types';

// Where the cards' secrets are kept (see SecretsWord).
export type SecretsFileAnswer = SecretsWord;

// secretsPending: the cards whose secrets could not be read (the keyring
// locked, silent or away, or not asked yet), which come from
// workspaces_secrets once the page is drawn. revision: the stored snapshot's,
// which the page's next save is made from. secretsGiven: the times of the
// secret values it gives.
export interface LoadedSnapshot extends SecretsFileAnswer {
  state: WorkspaceSnapshot | null;
  recovered: boolean;
  revision: number;
  secretsPending?: CardRef[];
  secretsGiven?: CardSecretTimes[];
}

// unread: the cards still not read, and error why.
export interface CardSecretsAnswer extends SecretsFileAnswer {
  cards: CardSecretChange[];
  unread?: CardRef[];
  error?: string;
}

// The cards whose secrets the system keyring has not taken yet, and why;
// read: cards whose secrets were not read, which the keyring now holds whole
// (a value typed there joined those it kept).
export interface UnstoredSecrets {
  cards: CardRef[];
  reason?: string;
  read?: CardRef[];
}

// revision: the one the save landed as; with stale, the stored one, newer
// than the one the snapshot was made from, and nothing was written.
// secretsUnstored: while some card's secrets are not in the keyring.
export interface SaveAnswer extends SecretsFileAnswer {
  revision: number;
  stale?: boolean;
  secretsUnstored?: UnstoredSecrets;
}

// A history copy, and the cards (with the copy's ids) whose secrets the
// keyring did not give.
export interface HistoryRead {
  state: WorkspaceSnapshot;
  secretsUnread?: { cards: CardRef[]; error: string };
}

// warning: names the cards whose passwords and tokens the file goes without.
export interface ExportAnswer {
  warning?: string;
}

export interface ImportAnswer {
  workspaces: Workspace[];
  warning?: string;
}

export interface HistoryCopy {
  id: string;
  savedAt: number;
  workspaces: { name: string; nodes: number }[];
}

export const workspaces_load = () => invoke<LoadedSnapshot | null>('workspaces_load');
export const workspaces_secrets = () => invoke<CardSecretsAnswer>('workspaces_secrets');
// Asks the keyring once more (unlocking it) to take the secrets it refused.
export const workspaces_secrets_retry = () => invoke<UnstoredSecrets>('workspaces_secrets_retry');
// A save's own tag, and the tag of the page's earlier, unanswered save it
// follows (made from that save's revision). `closing`: the window's close
// waits for it, so a keyring that does not answer is not waited on.
export interface SaveChain {
  tag: string;
  after?: string;
  closing?: boolean;
}

// replaced: marks of values other pages wrote that the snapshot replaces.
// cleared: the card secrets it holds blank where the page was given a value.
export const workspaces_save = (
  snapshot: WorkspaceSnapshot,
  revision: number,
  replaced: string[],
  chain?: SaveChain,
  cleared: CardSecretClear[] = [],
) =>
  invoke<SaveAnswer>('workspaces_save', {
    snapshot,
    revision,
    ...(replaced.length > 0 ? { replaced } : {}),
    ...chain,
    ...(cleared.length > 0 ? { cleared } : {}),
  });
export const workspaces_history = () => invoke<HistoryCopy[]>('workspaces_history');
export const workspaces_history_read = (id: string) => invoke<HistoryRead>('workspaces_history_read', { id });
export const workspaces_history_clear = () => invoke<number>('workspaces_history_clear');
// cleared: as a save's, of the workspaces exported.
export const workspaces_export = (path: string, workspaces: Workspace[], cleared: CardSecretClear[] = []) =>
  invoke<ExportAnswer | null>('workspaces_export', { path, workspaces, ...(cleared.length > 0 ? { cleared } : {}) });
export const workspaces_import = (path: string) => invoke<ImportAnswer>('workspaces_import', { path });

export const board_get = <Board>(workspace: string) => invoke<Board>('board_get', { workspace });
// Null when the workspace has no board yet; unlike board_get it makes none.
export const board_find = <Board>(workspace: string) => invoke<Board | null>('board_find', { workspace });
export const board_update = <Board>(workspace: string, action: Record<string, unknown>) =>
  invoke<Board>('board_update', { workspace, action });
export const board_remove = (workspace: string) => invoke<void>('board_remove', { workspace });
export const board_import = (workspace: string, board: unknown) => invoke<void>('board_import', { workspace, board });
