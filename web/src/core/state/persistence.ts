// Saving and loading the snapshot: the mirror in local storage and, inside
// Kestrova, the back end's workspaces file through one ordered save chain.
import { isShell } from '../commands/bridge';
import { workspaces_load, type LoadedSnapshot, type SaveAnswer } from '../commands/storage';
import { withoutCardSecrets } from '../model/card_secrets';
import { MIRROR_KEY, type KeyValueStore } from '../model/local_store';
import { unstoredSet } from '../model/card_secret_status';
import { secretsFileSet } from '../model/secrets_file';
import { positions_sanitize, snapshot_migrate } from '../model/snapshot';
import { jsonEqual, snapshot_rebase } from '../model/snapshot_rebase';
import type { WorkspaceSnapshot } from '../model/types';

// Dragging, typing and resizing produce one save per pause this long.
export const AUTOSAVE_DELAY_MS = 500;
// A save that keeps meeting newer states (other pages saving all the while)
// stops after this many rounds and says so; the change stays in the page.
export const MAX_REBASES = 5;
const KEPT_LOSING = 'Outras páginas salvaram os workspaces a cada tentativa; sua mudança continua aqui e será salva na próxima.';

// The stored snapshot as far as the page knows it, and its revision (while
// the store holds none, what the page started from).
export interface StoredState {
  revision: number;
  snapshot: WorkspaceSnapshot;
}

// A newer stored state with the page's own change applied again; `lost`
// names what could not be kept.
export interface TakenState {
  snapshot: WorkspaceSnapshot;
  lost: string[];
  secretsPending: boolean;
}

export interface SaverDeps {
  storage: KeyValueStore | null;
  inShell: boolean;
  save: (snapshot: WorkspaceSnapshot, revision: number) => Promise<SaveAnswer>;
  load: () => Promise<LoadedSnapshot | null>;
  // What the page started from.
  stored: StoredState;
  // The page's snapshot now, and how it takes a newer state.
  current: () => WorkspaceSnapshot;
  take: (taken: TakenState) => void;
}

// `whenChanged`: nothing is sent when the store holds the same snapshot (a
// state the page just took from another page's save is not sent back).
export type SnapshotSave = (snapshot: WorkspaceSnapshot, options?: { whenChanged?: boolean }) => Promise<void>;

export interface SnapshotSaver {
  save: SnapshotSave;
  // Another save landed as `revision` (or, without one, the page may have
  // missed some: its connection dropped): the page takes the stored state,
  // when it is newer, before it saves again.
  heard: (revision?: number) => Promise<void>;
}

// snapshot_save: at most one workspaces_save in flight, in the order asked, each
// with the snapshot of its own moment and the revision it was made from. A
// save the store refuses as made from an older revision takes the newer state
// and is sent again on top of it. The page makes one as it starts.
export function createSnapshotSaver(deps: SaverDeps): SnapshotSaver {
  const { storage, inShell } = deps;
  let stored = deps.stored;
  let newest = stored.revision;
  let previous: Promise<unknown> = Promise.resolve();
  let takeQueued = false;
  let missed = false;
  const inTurn = <T>(work: () => Promise<T>): Promise<T> => {
    const call = previous.catch(() => {}).then(work);
    previous = call;
    return call;
  };

  // Loads the stored state and applies the page's own change to it; gives
  // back `sent` (a refused save's snapshot) applied to it the same way.
  async function takeStored(sent?: WorkspaceSnapshot): Promise<WorkspaceSnapshot | undefined> {
    const loaded = await deps.load();
    secretsFileSet(loaded?.secretsFile, loaded?.secretsInFile);
    if (!sent && loaded?.revision === stored.revision) return undefined;
    const theirs = loaded?.state ? snapshot_migrate(loaded.state) : stored.snapshot;
    const own = snapshot_rebase(stored.snapshot, deps.current(), theirs);
    const resent = sent && snapshot_rebase(stored.snapshot, sent, theirs).snapshot;
    stored = { revision: loaded?.revision ?? stored.revision, snapshot: theirs };
    newest = Math.max(newest, stored.revision);
    deps.take({ snapshot: own.snapshot, lost: own.lost, secretsPending: loaded?.secretsPending === true });
    return resent;
  }

  async function send(first: WorkspaceSnapshot, whenChanged: boolean): Promise<void> {
    let snapshot: WorkspaceSnapshot | undefined = first;
    for (let round = 0; round < MAX_REBASES && snapshot; round++) {
      if (whenChanged && jsonEqual(snapshot, stored.snapshot)) return;
      const answer = await deps.save(snapshot, stored.revision);
      if (!answer.stale) {
        stored = { revision: answer.revision, snapshot };
        newest = Math.max(newest, answer.revision);
        secretsFileSet(answer.secretsFile, answer.secretsInFile);
        unstoredSet(answer.secretsUnstored);
        return;
      }
      snapshot = await takeStored(snapshot);
    }
    throw new Error(KEPT_LOSING);
  }

  return {
    save(snapshot, { whenChanged = false } = {}) {
      const clean = positions_sanitize(snapshot);
      try {
        if (!storage) throw new Error('O armazenamento local não está disponível.');
        storage.setItem(MIRROR_KEY, JSON.stringify(withoutCardSecrets(clean)));
      } catch (error) {
        // The back end's copy is the one that counts inside Kestrova.
        if (!inShell) return Promise.reject(error);
      }
      if (!inShell) return Promise.resolve();
      return inTurn(() => send(clean, whenChanged));
    },
    heard(revision) {
      if (!inShell) return Promise.resolve();
      if (revision === undefined) missed = true;
      else if (revision > newest) newest = revision;
      else return Promise.resolve();
      // One take in the chain reads whatever is newest when its turn comes.
      if (takeQueued) return Promise.resolve();
      takeQueued = true;
      return inTurn(async () => {
        takeQueued = false;
        const unsure = missed;
        missed = false;
        if (unsure || newest > stored.revision) await takeStored();
      });
    },
  };
}

// Saves `current()` once changes have paused; flush() saves a pending change
// now. `holdFor` tells how much longer a due save should wait (0: none).
export function createAutosave(
  save: () => Promise<void>,
  onError: (error: unknown) => void,
  delayMs = AUTOSAVE_DELAY_MS,
  holdFor: () => number = () => 0,
) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const send = () => {
    timer = undefined;
    save().catch(onError);
  };
  const run = () => {
    const hold = holdFor();
    if (hold > 0) timer = setTimeout(run, hold);
    else send();
  };
  return {
    changed() {
      clearTimeout(timer);
      timer = setTimeout(run, delayMs);
    },
    flush() {
      if (timer === undefined) return;
      clearTimeout(timer);
      send();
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

// The revision of what the last start-up load found, which the page's start
// is made from (whether the store held a snapshot or not).
let loadedRevision = 0;
export const startRevision = (): number => loadedRevision;

// The start-up load: the stored snapshot, or nothing when there is none (or
// outside Kestrova). A failed load rejects with the back end's text.
export async function snapshot_load(): Promise<WorkspaceSnapshot | undefined> {
  if (!isShell()) return undefined;
  const loaded = await workspaces_load();
  secretsFileSet(loaded?.secretsFile, loaded?.secretsInFile);
  cardSecretsPending = loaded?.secretsPending === true;
  loadedRevision = loaded?.revision ?? 0;
  if (!loaded?.state) return undefined;
  if (loaded.recovered) console.warn('Workspaces recuperados do backup local.');
  return snapshot_migrate(loaded.state);
}
