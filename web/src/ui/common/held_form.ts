// A dialog's form over a stored record, each field held by the one rule of
// held_edit (as held_field holds one field): a field the user has not changed
// since it last showed the stored value takes every later one at once; one
// the user changed holds their value as of their last change, until the form
// saves it (`edits()`), unless a later edit is stored there first, which it
// gives way to, the page saying so once.
import { useEffect, useReducer, useRef } from 'react';
import { heldField, heldStored, heldTyped, type HeldEdit, type HeldField } from '../../core/model/held_edit';
import { usePage } from '../app_context';

type Fields = Record<string, unknown>;

export interface HeldForm<R> {
  // The form as it shows: the stored record with the user's changes.
  value: R;
  change(patch: Partial<R>): void;
  // The user's changes not yet stored, by field.
  edits(): Record<string, HeldEdit<unknown>>;
}

export function useHeldForm<R extends object>(
  stored: R,
  // When a stored field was last edited, where known.
  editedAt: (field: string) => number | undefined,
  // Fields whose user's change gave way to a later edit.
  yielded: (fields: string[]) => void,
): HeldForm<R> {
  const { clock } = usePage();
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  const state = useRef<Record<string, HeldField<unknown>>>({});
  const told = useRef<string[]>([]);
  const record = stored as Fields;
  for (const [name, value] of Object.entries(record)) {
    const at = editedAt(name);
    clock.saw(at);
    const field = state.current[name] ?? heldField(value);
    const taken = heldStored(field, { value, at }, () => clock.now());
    state.current[name] = taken.field;
    if (taken.yielded) told.current.push(name);
  }
  const latest = useRef(yielded);
  latest.current = yielded;
  useEffect(() => {
    if (told.current.length === 0) return;
    const fields = told.current;
    told.current = [];
    latest.current(fields);
  });

  const shown: Fields = { ...record };
  for (const [name, field] of Object.entries(state.current)) shown[name] = field.held ? field.held.value : field.shown;
  return {
    value: shown as R,
    change(patch) {
      const at = clock.now();
      for (const [name, value] of Object.entries(patch)) state.current[name] = heldTyped(state.current[name] ?? heldField(record[name]), '', value, at);
      redraw();
    },
    edits() {
      const edits: Record<string, HeldEdit<unknown>> = {};
      for (const [name, field] of Object.entries(state.current)) if (field.held) edits[name] = field.held;
      return edits;
    },
  };
}
