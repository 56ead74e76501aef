// The one way a field that shows a stored value is edited: it shows the stored
// value and follows it until the user types; what is typed goes out as an
// edit from what the field showed (`write`), when the field is left, on
// Enter, when its view goes, when the page goes, and, while the field keeps
// the focus, no later than HELD_TEXT_MAX_MS after the first keystroke not yet
// sent: a page that ends without warning (a browser killed, a machine that
// stops) loses nothing the autosave's bound had not already taken.
import { useRef } from 'react';
import type { FieldEdit } from '../../core/actions/edits_from_seen';
import type { AppState } from '../../core/state/app_store';
import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS } from '../../core/state/persistence';
import { useHeldEdit } from './held_edit';
import { useStoredField } from './stored_field';

// Sent to the store this soon, the autosave's pause after it still ends within its bound.
export const HELD_TEXT_MAX_MS = AUTOSAVE_MAX_WAIT_MS - AUTOSAVE_DELAY_MS;

export function useStoredEdit<T>(select: (state: AppState) => T, write: (edit: FieldEdit<T>) => void) {
  const field = useStoredField(select);
  const latest = useRef(write);
  latest.current = write;
  const due = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const settle = () => {
    clearTimeout(due.current);
    due.current = undefined;
  };
  const send = (edit: FieldEdit<T> | null) => {
    settle();
    if (edit) latest.current(edit);
  };
  const commit = () => send(field.take());
  // Sent, and the field goes on showing what was typed.
  const sendTyped = () => send(field.written());
  useHeldEdit(commit, sendTyped);
  return {
    value: field.value,
    edit(value: T): void {
      field.edit(value);
      due.current ??= setTimeout(sendTyped, HELD_TEXT_MAX_MS);
    },
    commit,
    // Drops what was typed (a value chosen otherwise replaces it).
    drop(): void {
      settle();
      field.take();
    },
  };
}
