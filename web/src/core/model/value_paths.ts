// Values of a snapshot by where they sit, at the depth the rebase matches
// them: members of records, records of lists by id, every other value whole.
import { idsAmong, isEntries, isKeyedList, jsonEqual, ORDER, type ReplacedValue, type ValuePath } from './snapshot_rebase';

export function valueAt(root: unknown, path: ValuePath): unknown {
  let at = root;
  for (const step of path) {
    if (isKeyedList(at)) at = at.find((item) => item.id === step);
    else if (isEntries(at)) at = at[step];
    else return undefined;
  }
  return at;
}

// Every value `next` holds that `base` did not hold in the same place.
export function changedValues(base: unknown, next: unknown, path: ValuePath = [], found: ReplacedValue[] = []): ReplacedValue[] {
  if (Object.is(base, next) || next === undefined) return found;
  if (isEntries(next) && (base === undefined || isEntries(base))) {
    for (const key of Object.keys(next)) changedValues(base?.[key], next[key], [...path, key], found);
  } else if (isKeyedList(next) && (base === undefined || isKeyedList(base))) {
    const was = new Map((base ?? []).map((item) => [item.id, item]));
    for (const item of next) changedValues(was.get(item.id), item, [...path, item.id], found);
  } else if (!jsonEqual(base, next)) found.push({ path, value: next });
  return found;
}

// Where `base` held a value that `next` no longer holds: members gone from
// records and records gone from lists, each whole.
export function removedValues(base: unknown, next: unknown, path: ValuePath = [], found: ValuePath[] = []): ValuePath[] {
  if (Object.is(base, next) || base === undefined) return found;
  if (next === undefined) found.push(path);
  else if (isKeyedList(base) && isKeyedList(next)) {
    const now = new Map(next.map((item) => [item.id, item]));
    for (const item of base) removedValues(item, now.get(item.id), [...path, item.id], found);
  } else if (isEntries(base) && isEntries(next)) {
    for (const key of Object.keys(base)) removedValues(base[key], next[key], [...path, key], found);
  }
  return found;
}

// Lists of records whose records kept in `next` stand in another order than in `base`.
export function movedLists(base: unknown, next: unknown, path: ValuePath = [], found: ValuePath[] = []): ValuePath[] {
  if (Object.is(base, next)) return found;
  if (isKeyedList(base) && isKeyedList(next)) {
    const was = new Map(base.map((item) => [item.id, item]));
    const kept = new Set(next.filter((item) => was.has(item.id)).map((item) => item.id));
    if (!jsonEqual(idsAmong(base, kept), idsAmong(next, kept))) found.push([...path, ORDER]);
    for (const item of next) movedLists(was.get(item.id), item, [...path, item.id], found);
  } else if (isEntries(base) && isEntries(next)) {
    for (const key of Object.keys(next)) movedLists(base[key], next[key], [...path, key], found);
  }
  return found;
}
