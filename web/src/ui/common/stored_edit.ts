// The one way a field that shows a stored value is edited: it shows the stored
// value and follows it until the user types; what is typed goes out as an
// edit from what the field showed (`write`), when the field is left, on
// Enter, when its view goes, when the page goes, and, while the field keeps
// the focus, no later than HELD_TEXT_MAX_MS after the first keystroke not yet
// sent: a page that ends without warning (a browser killed, a machine that
// stops) loses nothing the autosave's bound had not already taken.
import { useRef, useState } from 'react';
import type { FieldEdit } from '../../core/actions/edits_from_seen';
import { jsonEqual } from '../../core/model/snapshot_rebase';
import type { AppState } from '../../core/state/app_store';
import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS } from '../../core/state/persistence';
import { useApp } from '../app_context';
import { useHeldEdit } from './held_edit';
import { useShownDraft } from './stored_field';

// Sent to the store this soon, the autosave's pause after it still ends within its bound.
export const HELD_TEXT_MAX_MS = AUTOSAVE_MAX_WAIT_MS - AUTOSAVE_DELAY_MS;

export function useStoredEdit<T>(select: (state: AppState) => T, write: (edit: FieldEdit<T>) => void) {
  return useShownEdit(useApp(select), write);
}

// The same for a value the page holds elsewhere (the board's cards). A write
// that answers later (a promise) leaves the field showing what was sent until
// it settles, so that the older stored value never flashes back meanwhile.
export function useShownEdit<T>(stored: T, write: (edit: FieldEdit<T>) => void | Promise<unknown>) {
  const field = useShownDraft(stored);
  // What this field sent since the user began: the stored value coming back as one is no other change.
  const [sent, setSent] = useState<T[]>([]);
  const latest = useRef(write);
  latest.current = write;
  const due = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const settle = () => {
    clearTimeout(due.current);
    due.current = undefined;
  };
  // Nothing is sent for a value given back as it was seen.
  const send = (edit: FieldEdit<T> | null): void | Promise<unknown> => {
    settle();
    if (!edit || jsonEqual(edit.value, edit.seen)) return;
    setSent((values) => [...values, edit.value]);
    return latest.current(edit);
  };
  const commit = () => {
    const edit = field.written();
    const sent = send(edit);
    if (sent && edit) void sent.finally(() => field.landed(edit.value));
    else field.take();
  };
  // Sent, and the field goes on showing what was typed.
  const sendTyped = () => void send(field.written());
  useHeldEdit(commit, sendTyped);
  return {
    value: field.value,
    // Whether the stored value changed elsewhere since the user began typing over it.
    changedElsewhere: field.seen !== undefined && !jsonEqual(stored, field.seen) && !sent.some((value) => jsonEqual(value, stored)),
    edit(value: T): void {
      if (field.seen === undefined && sent.length > 0) setSent([]);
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
