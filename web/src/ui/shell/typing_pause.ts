// When the page last took a key. A save that brings a card's secret to the
// system keyring may bring up its unlock prompt, which takes the keyboard:
// it waits for a pause in typing, so that no key meant for the page goes
// into the prompt.
export const KEYRING_TYPING_PAUSE_MS = 1500;

let lastKeyAt = Number.NEGATIVE_INFINITY;

// Follows the page's keys until the returned function is called.
export function watchTyping(): () => void {
  const heard = () => {
    lastKeyAt = performance.now();
  };
  window.addEventListener('keydown', heard, true);
  return () => window.removeEventListener('keydown', heard, true);
}

// How long until typing has paused long enough; 0 once it has.
export const typingPauseLeft = (): number => Math.max(0, lastKeyAt + KEYRING_TYPING_PAUSE_MS - performance.now());
