// A field of a stored record edited in place. It shows the stored value and
// follows it while nobody types in it (another page's change shows at once);
// what is typed stays as typed until it is taken, with the value the user saw
// as they began, which the edit is made from. The stored value is read from
// the store in every draw: a copy handed down later (a canvas node's data)
// would show the value from before the last keystroke in the draw right after
// a take, and the caret would go back with it.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { FieldEdit } from '../../core/actions/edits_from_seen';
import type { AppState } from '../../core/state/app_store';
import { useApp } from '../app_context';

export function useStoredField<T>(select: (state: AppState) => T) {
  return useShownDraft(useApp(select));
}

// The draft of a field that shows `stored`, a value the page holds elsewhere
// (the board's cards come from their own events): what is typed stays as
// typed, and the field follows `stored` again only once the draft is taken.
export function useShownDraft<T>(stored: T) {
  const [draft, setDraft] = useState<FieldEdit<T> | null>(null);
  // The same draft for callbacks that run outside a render (a frame, a blur).
  const held = useRef<FieldEdit<T> | null>(null);
  const take = (): FieldEdit<T> | null => {
    const taken = held.current;
    held.current = null;
    setDraft(null);
    return taken;
  };
  return {
    value: draft ? draft.value : stored,
    // The value the field showed as the user began, while they type.
    seen: draft?.seen,
    edit(value: T): void {
      held.current = { value, seen: held.current ? held.current.seen : stored };
      setDraft(held.current);
    },
    // The edit typed since the last take, or null, while the field keeps
    // showing it: it counts as written, so the next take is made from it.
    written(): FieldEdit<T> | null {
      const edit = held.current;
      if (edit) held.current = { value: edit.value, seen: edit.value };
      return edit;
    },
    // The edit typed since the last take, or null; the field follows the stored value again.
    take,
    // The field follows the stored value again, unless more was typed since `value` was written.
    landed(value: T): void {
      if (held.current && Object.is(held.current.value, value) && Object.is(held.current.seen, value)) take();
    },
  };
}

// Where a caret at `at` of `before` belongs in `after`: text changed behind it
// moves it along, text changed ahead of it leaves it, and inside the changed
// part it goes to that part's end.
export function caretAfter(before: string, after: string, at: number): number {
  let prefix = 0;
  while (prefix < before.length && prefix < after.length && before[prefix] === after[prefix]) prefix++;
  let suffix = 0;
  while (
    suffix < before.length - prefix &&
    suffix < after.length - prefix &&
    before[before.length - 1 - suffix] === after[after.length - 1 - suffix]
  )
    suffix++;
  if (at <= prefix) return at;
  if (at >= before.length - suffix) return at + after.length - before.length;
  return after.length - suffix;
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

// Keeps the caret and selection of a focused field in place when its value
// changes from elsewhere (another page's change): the browser would put it
// at the end. Give `remember` the field's own change and selection events.
export function useKeptCaret(field: RefObject<TextField | null>, value: string) {
  const last = useRef({ value, start: 0, end: 0 });
  useLayoutEffect(() => {
    const element = field.current;
    if (!element) return;
    const was = last.current;
    if (was.value !== value && element.ownerDocument.activeElement === element)
      element.setSelectionRange(caretAfter(was.value, value, was.start), caretAfter(was.value, value, was.end));
    last.current = { value, start: element.selectionStart ?? 0, end: element.selectionEnd ?? 0 };
  }, [field, value]);
  return (event: { currentTarget: TextField }) => {
    const element = event.currentTarget;
    last.current = { value: element.value, start: element.selectionStart ?? 0, end: element.selectionEnd ?? 0 };
  };
}
