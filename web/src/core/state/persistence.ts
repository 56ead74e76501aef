// Saving and loading the snapshot: the mirror in local storage and, inside
// Kestrova, the back end's workspaces file through one ordered save chain.
import { callDropped, isShell } from '../commands/bridge';
import { workspaces_load, type LoadedSnapshot, type SaveAnswer, type SaveChain } from '../commands/storage';
import { withoutCardSecrets } from '../model/card_secrets';
import { secretsGivenByLoad, type CardSecretTimes } from '../model/card_secrets_given';
import { MIRROR_KEY, type KeyValueStore } from '../model/local_store';
import { readingSet, unreadSet, unstoredSet } from '../model/card_secret_status';
import { secretsAnswerTake } from '../model/secrets_file';
import { positions_sanitize, snapshot_migrate } from '../model/snapshot';
import { atOrInside, editedPaths, editsOrder, editTimesAfter, pathKey, removedAt, timeAt, type EditTimes } from '../model/edit_times';
import { createEditClock, type EditClock } from '../model/held_edit';
import { jsonEqual, snapshot_rebase, type ReplacedValue, type ValuePath } from '../model/snapshot_rebase';
import type { WorkspaceSnapshot } from '../model/types';
import { changedValues, valueAt } from '../model/value_paths';
import { replacedMark } from './replaced_marks';
import { newId } from '../ids';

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
// names what could not be kept; `secretsGiven` the times of the secret
// values the load gave.
export interface TakenState {
  snapshot: WorkspaceSnapshot;
  lost: string[];
  secretsPending: boolean;
  secretsGiven?: CardSecretTimes[];
}

export interface SaverDeps {
  storage: KeyValueStore | null;
  inShell: boolean;
  // `replaced`: marks of what other pages wrote that the snapshot replaces.
  save: (snapshot: WorkspaceSnapshot, revision: number, replaced: string[], chain?: SaveChain) => Promise<SaveAnswer>;
  load: () => Promise<LoadedSnapshot | null>;
  // What the page started from.
  stored: StoredState;
  // The page's snapshot now, and how it takes a newer state.
  current: () => WorkspaceSnapshot;
  take: (taken: TakenState) => void;
  // Another page's later change replaced what this page wrote there, or
  // held while it could not save.
  replacedHere: (paths: ValuePath[]) => void;
  // The clock edits are timed by (the page's edit clock; one on Date.now unless given).
  clock?: EditClock;
}

export interface SaveOptions {
  // Nothing is sent when the store holds the same snapshot (a state the page
  // just took from another page's save is not sent back).
  whenChanged?: boolean;
  // What the save makes of the page's snapshot (a workspace left out).
  edit?: (snapshot: WorkspaceSnapshot) => WorkspaceSnapshot;
  // The page is going: a save still unanswered is not waited for (its answer
  // would come to no one); this one follows it at once.
  leaving?: boolean;
  // The window's close waits for this save: the secrets a keyring that does
  // not answer has not taken are answered at once as left out.
  closing?: boolean;
}

export type SnapshotSave = (options?: SaveOptions) => Promise<void>;

export interface SnapshotSaver {
  save: SnapshotSave;
  // Another save landed as `revision`: the page takes the stored state, when
  // it is newer, before it saves again. Without one, its connection came back
  // after it dropped: the page may have missed saves, or reached a later run
  // whose revisions begin anew, so it takes the stored state whatever its
  // revision, before it saves again. `replaced`: marks of values that save
  // replaced.
  heard: (revision?: number, replaced?: string[]) => Promise<void>;
  // The user's edit replaces `value`, which another page stored there while
  // the user was editing: that page is told once the edit is saved.
  replacing: (replaced: ReplacedValue) => void;
  // Whether the page holds a change the store does not.
  unsaved: () => boolean;
  // The page's snapshot changed: what the user changed in it is timed now,
  // or at the time of the edit being written (editAt).
  touched: () => void;
  // Runs `change`, an edit the user made at `at`: what it changes is timed so.
  editAt: (at: number, change: () => void) => void;
  // When the value at `path` (or inside it) that the page holds was last edited, where known.
  editedAt: (path: ValuePath) => number | undefined;
  // A field holds (`holds()`) an edit of the value at `path` not yet in the
  // page's snapshot: a save of another page's that replaced the page's value
  // there is not told of, as the held edit may stay (the field weighs it).
  // Gives back the unregistration.
  holdAt: (path: ValuePath, holds: () => boolean) => () => void;
  // The user's text at `paths` gave way to another page's later edit: the
  // page says so, once (a save that replaced what it wrote there before is
  // the same loss, not told again).
  gaveWay: (paths: ValuePath[]) => void;
}

// The latest of a set of edit times.
const latestOf = (times: EditTimes): number | undefined => {
  let latest: number | undefined;
  for (const time of Object.values(times)) if (latest === undefined || time > latest) latest = time;
  return latest;
};

// A stored snapshot, and when each of its values was changed.
function timesApart(snapshot: WorkspaceSnapshot): [WorkspaceSnapshot, EditTimes] {
  const { edited = {}, ...values } = snapshot;
  return [values, edited];
}

// snapshot_save: at most one workspaces_save in flight, in the order asked.
// Each is made from the page's snapshot when its turn comes, so it always
// holds what the page took before it, and is sent with the revision that
// snapshot is made from. A save the store refuses as made from an older
// revision takes the newer state and is made again on top of it. The page
// makes one as it starts.
export function createSnapshotSaver(deps: SaverDeps): SnapshotSaver {
  const { storage, inShell, clock = createEditClock() } = deps;
  const now = () => clock.now();
  const [startSnapshot, startTimes] = timesApart(deps.stored.snapshot);
  // Every edit time the page reads, its clock never runs behind.
  const read = (times: EditTimes) => clock.saw(latestOf(times));
  read(startTimes);
  let stored: StoredState = { revision: deps.stored.revision, snapshot: startSnapshot };
  // When each value the store holds was changed, and when the user last
  // changed each value on this page.
  let storedTimes = startTimes;
  const ownTimes: EditTimes = {};
  // The page's snapshot as last timed, and whether what changes it now is a
  // take; the time of the edit being written, where it is not now.
  let seen = deps.current();
  let taking = false;
  let stamp: number | undefined;
  let newest = stored.revision;
  let previous: Promise<unknown> = Promise.resolve();
  let takeQueued = false;
  // The connection came back: what the page holds as stored may be of
  // another run, whose revisions say nothing of this one's.
  let missed = false;
  // What the page's last save sent when its connection dropped before the
  // answer: it may have landed.
  let unanswered: WorkspaceSnapshot | undefined;
  // What the page's next save replaces of other pages' values, by place.
  const replacing = new Map<string, ReplacedValue>();
  // Fields that may hold an edit not yet in the snapshot, by place.
  const holders = new Map<string, Set<() => boolean>>();
  // The mark of the last value each landed save of this page wrote, by place.
  const written = new Map<string, { path: ValuePath; mark: string }>();
  // The save on its way, not yet answered: its tag, base revision and snapshot.
  let inFlight: { tag: string; base: number; snapshot: WorkspaceSnapshot } | undefined;
  const inTurn = <T>(work: () => Promise<T>): Promise<T> => {
    const call = previous.catch(() => {}).then(work);
    previous = call;
    return call;
  };

  // Writes the mirror; a failed write fails the save only outside Kestrova,
  // where the mirror is the only copy.
  const mirrored = (snapshot: WorkspaceSnapshot): WorkspaceSnapshot => {
    try {
      if (!storage) throw new Error('O armazenamento local não está disponível.');
      storage.setItem(MIRROR_KEY, JSON.stringify(withoutCardSecrets(snapshot)));
    } catch (error) {
      if (!inShell) throw error;
    }
    return snapshot;
  };

  // Loads the stored state and applies the page's own change to it.
  // `always`: also when the store says the revision is the one the page has.
  async function takeStored(always: boolean): Promise<void> {
    const anew = missed;
    missed = false;
    const loaded = await deps.load();
    secretsAnswerTake(loaded);
    if (!always && !anew && loaded?.revision === stored.revision) return;
    const [theirs, theirTimes] = loaded?.state ? timesApart(snapshot_migrate(loaded.state)) : [stored.snapshot, storedTimes];
    read(theirTimes);
    // Where both changed a value, the later edit wins. At one time, the
    // page's, as it takes the state, unless it held it while it could not
    // save, made without sight of what other pages saved meanwhile.
    const { later, timed } = editsOrder(ownTimes, theirTimes, anew ? 'theirs' : 'mine');
    const own = snapshot_rebase(stored.snapshot, deps.current(), theirs, {
      later,
      timed,
      sent: unanswered,
      removedThere: (path) => removedAt(theirTimes, theirs, path),
    });
    unanswered = undefined;
    own.replaced.forEach((value) => replacing.set(pathKey(value.path), value));
    stored = { revision: loaded?.revision ?? stored.revision, snapshot: theirs };
    storedTimes = theirTimes;
    // The revisions heard before the connection came back may be a run's before this one.
    newest = anew ? stored.revision : Math.max(newest, stored.revision);
    taking = true;
    try {
      deps.take({
        snapshot: own.snapshot,
        lost: own.lost,
        secretsPending: (loaded?.secretsPending?.length ?? 0) > 0,
        ...(loaded?.secretsGiven && { secretsGiven: loaded.secretsGiven }),
      });
    } finally {
      taking = false;
    }
    seen = deps.current();
    gaveWay(own.yielded);
  }

  // What the page told gave way, and as of which stored revision: the merge
  // of a take and a field holding an edit there both see one loss.
  const gone = new Map<string, number>();
  // A field that holds a later edit there weighs it itself.
  const holding = (key: string) => [...(holders.get(key) ?? [])].some((holds) => holds());
  function gaveWay(paths: ValuePath[]): void {
    const told = paths.filter((path) => gone.get(pathKey(path)) !== stored.revision && !holding(pathKey(path)));
    if (told.length === 0) return;
    for (const path of told) {
      const key = pathKey(path);
      gone.set(key, stored.revision);
      for (const at of written.keys()) if (atOrInside(at, key)) written.delete(at);
    }
    deps.replacedHere(told);
  }

  async function send(make: () => WorkspaceSnapshot, whenChanged: boolean, closing = false): Promise<void> {
    // Never sent with a revision the program the page reached again never gave out.
    if (missed) await takeStored(true);
    for (let round = 0; round < MAX_REBASES; round++) {
      const snapshot = mirrored(make());
      const at = now();
      const times = editTimesAfter(storedTimes, stored.snapshot, snapshot, ownTimes, at);
      // A value set back to what the store holds is still a change, later than the store's.
      if (whenChanged && jsonEqual(snapshot, stored.snapshot) && jsonEqual(times, storedTimes)) return;
      // Only what the store still holds and this snapshot changes is replaced.
      const sending = [...replacing.values()].filter(
        ({ path, value }) => jsonEqual(valueAt(stored.snapshot, path), value) && !jsonEqual(valueAt(snapshot, path), value),
      );
      const tag = newId();
      inFlight = { tag, base: stored.revision, snapshot };
      const answer = await deps
        .save({ ...snapshot, edited: times }, stored.revision, sending.map(replacedMark), { tag, ...(closing ? { closing } : {}) })
        .catch((error: unknown) => {
          if (callDropped(error)) unanswered = snapshot;
          throw error;
        })
        .finally(() => (inFlight = undefined));
      if (!answer.stale) return landed(answer, snapshot, times, sending);
      await takeStored(true);
    }
    throw new Error(KEPT_LOSING);
  }

  // A save of `snapshot` landed as `answer`.
  function landed(answer: SaveAnswer, snapshot: WorkspaceSnapshot, times: EditTimes, sending: ReplacedValue[]): void {
    unanswered = undefined;
    storedTimes = times;
    for (const change of changedValues(stored.snapshot, snapshot))
      written.set(pathKey(change.path), { path: change.path, mark: replacedMark(change) });
    for (const value of sending) if (replacing.get(pathKey(value.path)) === value) replacing.delete(pathKey(value.path));
    stored = { revision: answer.revision, snapshot };
    newest = Math.max(newest, answer.revision);
    secretsAnswerTake(answer);
    unstoredSet(answer.secretsUnstored);
  }

  // The window's close comes while a save is unanswered, perhaps its secrets
  // waiting on a keyring that does not answer: what the page holds goes right
  // behind it, chained, also when that save holds it all, and its answer
  // says what the keyring has not taken. Where the store refuses it (that
  // save has not landed yet), the close's save waits its turn.
  async function closeAfter(before: NonNullable<typeof inFlight>, make: () => WorkspaceSnapshot): Promise<void> {
    const snapshot = mirrored(make());
    const times = editTimesAfter(storedTimes, stored.snapshot, snapshot, ownTimes, now());
    const answer = await deps.save({ ...snapshot, edited: times }, before.base, [], { tag: newId(), after: before.tag, closing: true });
    if (!answer.stale) return landed(answer, snapshot, times, []);
    return inTurn(() => send(make, false, true));
  }

  // What the page holds past its unanswered save, sent right behind it: the
  // store takes it only where that save is the last it landed.
  async function sendAfter(before: NonNullable<typeof inFlight>, snapshot: WorkspaceSnapshot): Promise<void> {
    if (jsonEqual(snapshot, before.snapshot)) return;
    const times = editTimesAfter(storedTimes, stored.snapshot, snapshot, ownTimes, now());
    await deps.save({ ...snapshot, edited: times }, before.base, [], { tag: newId(), after: before.tag });
  }

  // Of this page's landed values, those another page's save replaced. A
  // value the user has changed again since is not told of: its merge with
  // that save, as the page takes it, decides, and tells if it gives way.
  function told(marks: string[]): void {
    const replaced = new Set(marks);
    const paths: ValuePath[] = [];
    const current = deps.current();
    for (const [key, { path, mark }] of written) {
      if (!replaced.has(mark)) continue;
      written.delete(key);
      if (!holding(key) && jsonEqual(valueAt(current, path), valueAt(stored.snapshot, path))) paths.push(path);
    }
    if (paths.length > 0) deps.replacedHere(paths);
  }

  return {
    async save({ whenChanged = false, edit = (snapshot: WorkspaceSnapshot) => snapshot, leaving = false, closing = false } = {}) {
      const make = () => positions_sanitize(edit(deps.current()));
      if (!inShell) {
        mirrored(make());
        return;
      }
      if (leaving && inFlight) return sendAfter(inFlight, mirrored(make()));
      if (closing && inFlight) return closeAfter(inFlight, make);
      return inTurn(() => send(make, whenChanged, closing));
    },
    heard(revision, replaced) {
      if (!inShell) return Promise.resolve();
      if (replaced?.length) told(replaced);
      if (revision === undefined) missed = true;
      else if (revision > newest) newest = revision;
      else return Promise.resolve();
      // One take in the chain reads whatever is newest when its turn comes.
      if (takeQueued) return Promise.resolve();
      takeQueued = true;
      return inTurn(async () => {
        takeQueued = false;
        if (missed || newest > stored.revision) await takeStored(false);
      });
    },
    replacing(value) {
      replacing.set(pathKey(value.path), value);
    },
    unsaved: () => !jsonEqual(positions_sanitize(deps.current()), stored.snapshot),
    touched() {
      const next = deps.current();
      if (!taking) {
        const at = stamp ?? now();
        for (const path of editedPaths(seen, next)) ownTimes[pathKey(path)] = at;
      }
      seen = next;
    },
    editAt(at, change) {
      const outer = stamp;
      stamp = at;
      try {
        change();
      } finally {
        stamp = outer;
      }
    },
    gaveWay,
    holdAt(path, holds) {
      const key = pathKey(path);
      const set = holders.get(key) ?? new Set();
      holders.set(key, set.add(holds));
      return () => {
        set.delete(holds);
        if (set.size === 0) holders.delete(key);
      };
    },
    editedAt(path) {
      const [mine, theirs] = [timeAt(ownTimes, path), timeAt(storedTimes, path)];
      return mine === undefined ? theirs : theirs === undefined ? mine : Math.max(mine, theirs);
    },
  };
}

// Dragging, typing and resizing that never pause, or other pages saving all
// the while, still make a save this often: the page holds its change no longer.
export const AUTOSAVE_MAX_WAIT_MS = 3000;

// Saves `current()` once changes have paused, or once the first of them has
// waited `maxWaitMs`; flush() saves a pending change now. `holdFor` tells how
// much longer a due save should wait (0: none).
export function createAutosave(
  save: () => Promise<void>,
  onError: (error: unknown) => void,
  delayMs = AUTOSAVE_DELAY_MS,
  holdFor: () => number = () => 0,
  maxWaitMs = AUTOSAVE_MAX_WAIT_MS,
) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let overdue: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    clearTimeout(timer);
    clearTimeout(overdue);
    timer = overdue = undefined;
  };
  const send = () => {
    stop();
    save().catch(onError);
  };
  const run = () => {
    const hold = holdFor();
    clearTimeout(timer);
    if (hold > 0) timer = setTimeout(run, hold);
    else send();
  };
  return {
    changed() {
      clearTimeout(timer);
      timer = setTimeout(run, delayMs);
      overdue ??= setTimeout(() => {
        overdue = undefined;
        run();
      }, maxWaitMs);
    },
    flush() {
      if (timer === undefined) return;
      send();
    },
    stop,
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

// The revision of what the last start-up load found, which the page's start
// is made from (whether the store held a snapshot or not).
let loadedRevision = 0;
export const startRevision = (): number => loadedRevision;

// The start-up load: the stored snapshot, or nothing when there is none (or
// outside Kestrova). A failed load rejects with the back end's text.
export async function snapshot_load(): Promise<WorkspaceSnapshot | undefined> {
  if (!isShell()) return undefined;
  const loaded = await workspaces_load();
  secretsAnswerTake(loaded);
  // The cards whose secrets the load left for later (a locked keyring is not
  // asked to unlock before the page is drawn) say they wait for the keyring
  // until the read the drawn page makes answers.
  const pending = loaded?.secretsPending ?? [];
  unreadSet(pending, '');
  readingSet(pending.length > 0);
  loadedRevision = loaded?.revision ?? 0;
  if (!loaded?.state) return undefined;
  if (loaded.recovered) console.warn('Workspaces recuperados do backup local.');
  const snapshot = snapshot_migrate(loaded.state);
  secretsGivenByLoad(snapshot.workspaces, loaded.secretsGiven);
  return snapshot;
}
