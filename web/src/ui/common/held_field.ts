// Every field the user types into, by the one rule of held_edit: it shows the
// stored value and takes each later one at once until the user types; each
// key is timed on the page's edit clock and the text stays the user's while
// it makes the value held or stored; a stored value that changes meanwhile is
// weighed by time, and only the page whose text gives way is told, once.
// Where the edit goes (`writes`):
// - 'key': written at each key (a note: the page's snapshot, whose saves
//   merge by the same times);
// - 'pause': written after a pause in typing, no later than the autosave's
//   bound after the first key not yet written, as the field is left, as its
//   view goes and as the page goes (a card's field, whose live view follows
//   it; a secret, written whole; the board, across the connection).
import { useEffect, useReducer, useRef } from 'react';
import { heldField, heldLeft, heldStored, heldText, heldTyped, type HeldEdit, type HeldField, type StoredValue } from '../../core/model/held_edit';
import type { ValuePath } from '../../core/model/snapshot_rebase';
import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS } from '../../core/state/persistence';
import { usePage } from '../app_context';
import { useHeldEdit } from './held_edit';

// A held edit is sent this soon after its first key, so that the autosave's
// pause after it still ends within the autosave's bound.
const HELD_TEXT_MAX_MS = AUTOSAVE_MAX_WAIT_MS - AUTOSAVE_DELAY_MS;

export interface HeldFieldOptions<T> {
  // The stored value as it is now, read in every draw.
  stored: StoredValue<T>;
  // How the field shows a value, and the value a typed text makes.
  format: (value: T) => string;
  parse: (text: string) => T;
  writes: 'key' | 'pause';
  // Sends the edit: false (or a promise of it) where it did not go (no
  // connection), and it is sent again later.
  write?: (edit: HeldEdit<T>) => unknown;
  // The user's text gave way to a later edit.
  yielded?: () => void;
  // Where the value sits in the page's snapshot, for one held there (see the saver's holdAt).
  path?: ValuePath;
}

export interface HeldInput {
  // The text the field shows.
  value: string;
  edit(text: string): void;
  // The field was left (or Enter): what is held goes now, and a text the
  // store keeps otherwise (trimmed) shows as stored.
  commit(): void;
  // Drops what was typed (a value chosen otherwise replaces it).
  drop(): void;
}

export function useHeldField<T>({ stored, format, parse, writes, write, yielded, path }: HeldFieldOptions<T>): HeldInput {
  const { clock, holdAt } = usePage();
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const state = useRef<HeldField<T> | null>(null);
  state.current ??= heldField(stored.value);
  const tell = useRef(false);
  const timers = useRef<{ pause?: ReturnType<typeof setTimeout>; overdue?: ReturnType<typeof setTimeout>; sent?: HeldEdit<T> }>({});
  // The stored value as this draw reads it, taken or weighed against what is held.
  clock.saw(stored.at);
  const sent = state.current.held !== null && timers.current.sent === state.current.held;
  const taken = heldStored(state.current, stored, () => clock.now(), sent);
  if (taken.field !== state.current) {
    state.current = taken.field;
    if (taken.yielded) tell.current = true;
  }
  const latest = useRef({ write, yielded, stored });
  latest.current = { write, yielded, stored };
  useEffect(() => {
    if (!tell.current) return;
    tell.current = false;
    latest.current.yielded?.();
  });

  const settle = () => {
    clearTimeout(timers.current.pause);
    clearTimeout(timers.current.overdue);
    timers.current.pause = timers.current.overdue = undefined;
  };
  const send = () => {
    settle();
    const held = state.current!.held;
    if (!held || writes !== 'pause' || timers.current.sent === held) return;
    timers.current.sent = held;
    void Promise.resolve(latest.current.write?.(held)).then((went) => {
      if (went !== false || timers.current.sent !== held) return;
      timers.current.sent = undefined;
      timers.current.overdue ??= setTimeout(send, HELD_TEXT_MAX_MS);
    });
  };
  const update = (field: HeldField<T>) => {
    state.current = field;
    redraw();
  };
  useHeldEdit(send);
  const pathKey = path && JSON.stringify(path);
  useEffect(() => (pathKey ? holdAt(JSON.parse(pathKey) as ValuePath, () => state.current!.held !== null) : undefined), [holdAt, pathKey]);

  return {
    value: heldText(state.current, format),
    edit(text) {
      const field = heldTyped(state.current!, text, parse(text), clock.now());
      update(field);
      if (writes === 'key') void latest.current.write?.(field.held!);
      else if (writes === 'pause') {
        clearTimeout(timers.current.pause);
        timers.current.pause = setTimeout(send, AUTOSAVE_DELAY_MS);
        timers.current.overdue ??= setTimeout(send, HELD_TEXT_MAX_MS);
      }
    },
    commit() {
      send();
      update(heldLeft(state.current!));
    },
    drop() {
      settle();
      update(heldField(latest.current.stored.value));
    },
  };
}

// A text stored as typed.
export const asText = { format: (value: string) => value, parse: (text: string) => text };
