// When each value of the stored snapshot was last changed, by where it sits
// (its path as JSON): what decides, where a page held an edit while it could
// not reach its program and another page changed the same value meanwhile,
// whose change is the later one. A value removed keeps its time for a while,
// so that a page whose save of it landed unanswered hears that it went.
import { ORDER, type Later, type ValuePath } from './snapshot_rebase';
import { changedValues, movedLists, removedValues, valueAt } from './value_paths';

export type EditTimes = Record<string, number>;

// How long the time of a removal is kept: longer than any page stays away.
export const KEEP_REMOVED_MS = 30 * 24 * 60 * 60 * 1000;

export const pathKey = (path: ValuePath): string => JSON.stringify(path);

// The keys of values inside the one at `key`.
const innerOf = (key: string) => `${key.slice(0, -1)},`;

// Whether the key `at` is `key` or the key of a value inside it.
export const atOrInside = (at: string, key: string): boolean => at === key || at.startsWith(innerOf(key));

// The paths a change from `base` to `next` touched: values set, lists
// whose records it moved, and values removed.
export function editedPaths(base: unknown, next: unknown): ValuePath[] {
  return [...changedValues(base, next).map(({ path }) => path), ...movedLists(base, next), ...removedValues(base, next)];
}

// The latest change at `path` or inside it.
export function timeAt(times: EditTimes, path: ValuePath): number | undefined {
  const key = pathKey(path);
  let latest: number | undefined;
  for (const [at, time] of Object.entries(times)) if (atOrInside(at, key) && (latest === undefined || time > latest)) latest = time;
  return latest;
}

// Whose edit of a value is the later one, the page's (`own`) or the store's
// (`theirs`): `timed` where the times of both are known; `later` also where
// only the page's is (a value stored untimed), else `atOneTime`.
export function editsOrder(own: EditTimes, theirs: EditTimes, atOneTime: Later) {
  const timed = (path: ValuePath): Later | undefined => {
    // The page's own times are the fewer: looked at first.
    const mine = timeAt(own, path);
    const others = mine === undefined ? undefined : timeAt(theirs, path);
    if (mine === undefined || others === undefined || mine === others) return undefined;
    return mine > others ? 'mine' : 'theirs';
  };
  const later = (path: ValuePath): Later => {
    if (timeAt(own, path) !== undefined && timeAt(theirs, path) === undefined) return 'mine';
    return timed(path) ?? atOneTime;
  };
  return { later, timed };
}

// Whether the value at `path` was removed, as far as `times` tell.
export const removedAt = (times: EditTimes, snapshot: unknown, path: ValuePath): boolean =>
  times[pathKey(path)] !== undefined && valueAt(snapshot, path) === undefined;

// The times after a save of `next` over `base`: each value it changed at the
// time of the page's own edit there (`own`; now if none was timed), what it
// removed with the time of its removal (what was inside goes), and a value
// the page changed to what the store already held at the time the page did;
// removals older than KEEP_REMOVED_MS are forgotten.
export function editTimesAfter(times: EditTimes, base: unknown, next: unknown, own: EditTimes, now: number): EditTimes {
  const result: EditTimes = { ...times };
  const timeOf = (path: ValuePath) => own[pathKey(path)] ?? now;
  for (const path of [...changedValues(base, next).map((change) => change.path), ...movedLists(base, next)]) result[pathKey(path)] = timeOf(path);
  for (const path of removedValues(base, next)) {
    const key = pathKey(path);
    const inner = innerOf(key);
    for (const at of Object.keys(result)) if (at.startsWith(inner)) delete result[at];
    result[key] = timeOf(path);
  }
  const held = (path: ValuePath) => valueAt(next, path.at(-1) === ORDER ? path.slice(0, -1) : path) !== undefined;
  for (const [at, time] of Object.entries(own)) if (time > (result[at] ?? 0) && held(JSON.parse(at) as ValuePath)) result[at] = time;
  for (const [at, time] of Object.entries(result)) if (time < now - KEEP_REMOVED_MS && !held(JSON.parse(at) as ValuePath)) delete result[at];
  return result;
}
