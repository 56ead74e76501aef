// The one rule of every field the user types into, wherever its value is kept
// (the page's snapshot, the board, a dialog's record):
// - A field whose text the user has not changed since the last value it
//   showed takes every later stored value at once, focused or not.
// - Once typed in, its text is the user's value as of their last key: the
//   edit is held, timed by that key on the page's edit clock, until the store
//   holds it. A stored value that changes meanwhile is weighed by time: the
//   later edit wins, each side's time being that of its last key.
// - Only the page whose text gives way is told, once, after the fact; the page
//   whose text stays is never told.
// The merge of a whole snapshot (snapshot_rebase, by edit_times) weighs edits
// by the same times.
import { jsonEqual } from './snapshot_rebase';

// The clock edits are timed by: the wall clock, but never behind an edit time
// the page has seen (its own or another page's), so that a clock set back
// never makes the page's later edit the older one.
export interface EditClock {
  now(): number;
  saw(time: number | undefined): void;
}

export function createEditClock(wall: () => number = () => Date.now()): EditClock {
  // No edit is timed before this: after every other edit time seen, and not
  // before the page's own last.
  let floor = -Infinity;
  return {
    now() {
      floor = Math.max(wall(), floor);
      return floor;
    },
    saw(time) {
      if (time !== undefined) floor = Math.max(floor, time + 1);
    },
  };
}

// A value as the store holds it: the time of its last edit where known, and
// the times of edits there that a later one replaced without sight of them.
export interface StoredValue<T> {
  value: T;
  at?: number;
  replaced?: number[];
}

// The user's edit not yet stored: the value its text makes, the stored value
// it was typed over, and the time of its last key.
export interface HeldEdit<T> {
  value: T;
  from: T;
  at: number;
}

export interface HeldField<T> {
  // The user's text while it makes the value shown or held; null: the field
  // shows the stored value.
  text: string | null;
  // The stored value the field last showed.
  shown: T;
  held: HeldEdit<T> | null;
  // The time of this field's last edit the store took, while it holds it.
  landed?: number;
  // Left while its edit was held: the stored value shows once the store takes it.
  left?: boolean;
}

export const heldField = <T>(stored: T): HeldField<T> => ({ text: null, shown: stored, held: null });

// A key: the text is the user's, and what it makes is held as of now.
export function heldTyped<T>(field: HeldField<T>, text: string, value: T, at: number): HeldField<T> {
  return { ...field, text, left: false, held: { value, from: field.held ? field.held.from : field.shown, at } };
}

// The stored value as it is now, `arrived` the clock's time (the time of a
// stored change whose edit time is unknown); `yielded`: the user's text gave
// way to a later edit, which the page tells. `sent`: the held edit has gone
// to the store, where another edit of the same time that comes after it wins.
export function heldStored<T>(
  field: HeldField<T>,
  stored: StoredValue<T>,
  arrived: () => number,
  sent = false,
): { field: HeldField<T>; yielded: boolean } {
  const { held } = field;
  if (held) {
    // The store took the edit (or holds the same).
    if (jsonEqual(stored.value, held.value))
      return { field: { text: field.left ? null : field.text, shown: stored.value, held: null, landed: stored.at ?? held.at }, yielded: false };
    if (jsonEqual(stored.value, field.shown)) return { field, yielded: false };
    // Changed elsewhere while the user types: the later edit wins.
    const at = stored.at ?? arrived();
    if (at > held.at || (sent && at === held.at)) return { field: heldField(stored.value), yielded: true };
    return { field: { ...field, shown: stored.value }, yielded: false };
  }
  if (jsonEqual(stored.value, field.shown)) return { field, yielded: false };
  // Another edit replaced the one this field stored, made without sight of it.
  const yielded = field.landed !== undefined && stored.replaced?.includes(field.landed) === true;
  return { field: heldField(stored.value), yielded };
}

// The field leaves the user's text for the stored value (the field was left),
// once the store takes an edit still held.
export const heldLeft = <T>(field: HeldField<T>): HeldField<T> => (field.held ? { ...field, left: true } : { ...field, text: null });

// What the field shows.
export const heldText = <T>(field: HeldField<T>, format: (value: T) => string): string => field.text ?? format(field.shown);

// What a save of a held edit (`value` typed over `from` at `at`) makes of a
// value stored as `now` (edited at `nowAt`): written, or given way to a later
// edit there; `replaces` names the stored value it writes over where it was
// made without sight of it.
export function heldWrite<T>(
  edit: HeldEdit<T>,
  now: T,
  nowAt: number | undefined,
): { write: boolean; replaces: boolean; yielded: boolean } {
  if (jsonEqual(edit.value, now)) return { write: false, replaces: false, yielded: false };
  if (jsonEqual(now, edit.from)) return { write: !jsonEqual(edit.value, edit.from), replaces: false, yielded: false };
  if (nowAt !== undefined && nowAt > edit.at) return { write: false, replaces: false, yielded: true };
  return { write: true, replaces: true, yielded: false };
}
