// Moves the keyboard focus out of an element that keeps Tab for itself (a
// terminal): to the first control after it in the page's order, or the last
// one before it.
const FOCUSABLE = 'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function focusBeside(element: Element, direction: 1 | -1): void {
  const shown = [...document.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (control) => !element.contains(control) && control.getClientRects().length > 0,
  );
  const after = (control: HTMLElement) => (element.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  const target = direction === 1 ? shown.find(after) : shown.filter((control) => !after(control)).at(-1);
  target?.focus();
}
