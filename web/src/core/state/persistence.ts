// Saving and loading the snapshot: the mirror in local storage and, inside
// Kestrova, the back end's workspaces file through one ordered save chain.
import { isShell } from '../commands/bridge';
import { workspaces_load, type SaveAnswer } from '../commands/storage';
import { withoutCardSecrets } from '../model/card_secrets';
import { MIRROR_KEY, type KeyValueStore } from '../model/local_store';
import { secretsFileSet } from '../model/secrets_file';
import { positions_sanitize, snapshot_migrate } from '../model/snapshot';
import type { WorkspaceSnapshot } from '../model/types';

// Dragging, typing and resizing produce one save per pause this long.
export const AUTOSAVE_DELAY_MS = 500;

export interface SaverDeps {
  storage: KeyValueStore | null;
  inShell: boolean;
  save: (snapshot: WorkspaceSnapshot) => Promise<SaveAnswer | null | void>;
}

export type SnapshotSave = (snapshot: WorkspaceSnapshot) => Promise<void>;

// snapshot_save: at most one workspaces_save in flight, in the order asked, each
// with the snapshot of its own moment. The page makes one as it starts.
export function createSnapshotSaver({ storage, inShell, save }: SaverDeps): SnapshotSave {
  let previous: Promise<unknown> = Promise.resolve();
  return function snapshot_save(snapshot: WorkspaceSnapshot): Promise<void> {
    const clean = positions_sanitize(snapshot);
    try {
      if (!storage) throw new Error('O armazenamento local não está disponível.');
      storage.setItem(MIRROR_KEY, JSON.stringify(withoutCardSecrets(clean)));
    } catch (error) {
      // The back end's copy is the one that counts inside Kestrova.
      if (!inShell) return Promise.reject(error);
    }
    if (!inShell) return Promise.resolve();
    const call = previous
      .catch(() => {})
      .then(() => save(clean))
      .then((answer) => secretsFileSet(answer ? answer.secretsFile : null));
    previous = call;
    return call;
  };
}

// Saves `current()` once changes have paused; flush() saves a pending change now.
export function createAutosave(
  save: () => Promise<void>,
  onError: (error: unknown) => void,
  delayMs = AUTOSAVE_DELAY_MS,
) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const run = () => {
    timer = undefined;
    save().catch(onError);
  };
  return {
    changed() {
      clearTimeout(timer);
      timer = setTimeout(run, delayMs);
    },
    flush() {
      if (timer === undefined) return;
      clearTimeout(timer);
      run();
    },
    stop() {
      clearTimeout(timer);
      timer = undefined;
    },
  };
}

// The mirror only, as the page goes away; nothing to report to.
export function mirrorWrite(snapshot: WorkspaceSnapshot, storage: KeyValueStore | null): void {
  try {
    storage?.setItem(MIRROR_KEY, JSON.stringify(withoutCardSecrets(snapshot)));
  } catch {
    // A full or refused local storage loses only the mirror.
  }
}

// Whether the last start-up load left the cards' secrets for later (a locked
// keyring is not asked to unlock before the page is drawn).
let cardSecretsPending = false;
export const cardSecretsLeftForLater = (): boolean => cardSecretsPending;

// The start-up load: the stored snapshot, or nothing when there is none (or
// outside Kestrova). A failed load rejects with the back end's text.
export async function snapshot_load(): Promise<WorkspaceSnapshot | undefined> {
  if (!isShell()) return undefined;
  const loaded = await workspaces_load();
  secretsFileSet(loaded?.secretsFile);
  cardSecretsPending = loaded?.secretsPending === true;
  if (!loaded?.state) return undefined;
  if (loaded.recovered) console.warn('Workspaces recuperados do backup local.');
  return snapshot_migrate(loaded.state);
}
