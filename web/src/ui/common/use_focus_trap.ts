// Keeps the keyboard inside an open dialog: Tab and Shift+Tab cycle through its
// controls, focus that lands behind it (a terminal that started meanwhile) is
// brought back, and closing it gives the focus back to what opened it.
import { useEffect, useState, type RefObject } from 'react';

const TABBABLE = [
  'a[href]',
  'button:not(:disabled)',
  'input:not(:disabled):not([type="hidden"])',
  'select:not(:disabled)',
  'textarea:not(:disabled)',
  '[tabindex]:not([tabindex="-1"])',
  '[contenteditable=""]',
  '[contenteditable="true"]',
].join(', ');

// The controls Tab reaches inside `root`, in document order.
export function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && !element.closest('[hidden], [inert]') && element.checkVisibility(),
  );
}

// Some engines (WebKit among them) leave the focus where it was when a button is
// clicked; the control pressed last then stands for what opened a dialog or a menu.
let lastPressed: Element | null = null;
document.addEventListener(
  'pointerdown',
  (event) => {
    lastPressed = event.target instanceof Element ? event.target.closest(TABBABLE) : null;
  },
  true,
);

// What the focus should return to once an overlay opened now closes.
export function currentOpener(): HTMLElement | null {
  const focused = document.activeElement;
  const opener = focused && focused !== document.body ? focused : lastPressed;
  return opener instanceof HTMLElement ? opener : null;
}

// Back to `opener`, unless it left the page meanwhile.
export function returnFocus(opener: HTMLElement | null): void {
  if (opener?.isConnected) opener.focus();
}

// The open dialogs, the newest last: only the newest holds the keyboard.
const openDialogs: HTMLElement[] = [];

export function useFocusTrap(dialog: RefObject<HTMLElement | null>): void {
  // Read while the dialog renders for the first time, before anything in it takes the focus.
  const [opener] = useState(currentOpener);
  useEffect(() => {
    const root = dialog.current;
    if (!root) return;
    openDialogs.push(root);
    const holds = () => openDialogs[openDialogs.length - 1] === root;
    let inside: HTMLElement | null = null;
    const focusInside = () => (inside?.isConnected && root.contains(inside) ? inside : (tabbables(root)[0] ?? root)).focus();
    if (!root.contains(document.activeElement)) focusInside();
    inside = document.activeElement instanceof HTMLElement ? document.activeElement : null;

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey || !holds()) return;
      event.preventDefault();
      const controls = tabbables(root);
      if (!controls.length) return root.focus();
      const at = controls.indexOf(document.activeElement as HTMLElement);
      const step = event.shiftKey ? -1 : 1;
      const next = at < 0 ? (event.shiftKey ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
      controls[next].focus();
    };
    const onFocusIn = (event: FocusEvent) => {
      if (!holds() || !(event.target instanceof Node)) return;
      if (root.contains(event.target)) inside = event.target as HTMLElement;
      else focusInside();
    };
    document.addEventListener('keydown', onKeyDown);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      document.removeEventListener('focusin', onFocusIn);
      openDialogs.splice(openDialogs.indexOf(root), 1);
      // A dialog still open under this one takes the focus back from the opener if it lies behind.
      returnFocus(opener);
    };
  }, [dialog, opener]);
}
