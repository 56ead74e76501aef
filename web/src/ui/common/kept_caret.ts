// The caret of a focused field whose value changes from elsewhere (another
// page's change, which a field shows at once: held_field).
import { useLayoutEffect, useRef, type RefObject } from 'react';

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
