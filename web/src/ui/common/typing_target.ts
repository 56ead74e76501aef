// Whether a key belongs to what the user is typing in rather than to the canvas.
const TYPING_SELECTOR = 'input, textarea, select, [contenteditable=""], [contenteditable="true"], .terminal-body, .browser-viewport';

export function isTypingTarget(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(TYPING_SELECTOR) !== null;
}
