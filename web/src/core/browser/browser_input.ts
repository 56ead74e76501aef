// The user's input on a browser card's picture, as DevTools input events.
export interface Size {
  width: number;
  height: number;
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface ModifierKeys {
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export interface KeyLike extends ModifierKeys {
  key: string;
  code: string;
  keyCode: number;
}

export const modifiersOf = (event: ModifierKeys): number =>
  (event.altKey ? 1 : 0) + (event.ctrlKey ? 2 : 0) + (event.metaKey ? 4 : 0) + (event.shiftKey ? 8 : 0);

// Where the pointer is on the picture drawn to fit the viewport, centred and
// in proportion, as fractions of it; null over the letterbox.
export function pictureFraction(x: number, y: number, viewport: Box, natural: Size): { fx: number; fy: number } | null {
  const width = natural.width || 1;
  const height = natural.height || 1;
  const scale = Math.min(viewport.width / width, viewport.height / height);
  const drawnWidth = width * scale;
  const drawnHeight = height * scale;
  const left = viewport.left + (viewport.width - drawnWidth) / 2;
  const top = viewport.top + (viewport.height - drawnHeight) / 2;
  const fx = (x - left) / drawnWidth;
  const fy = (y - top) / drawnHeight;
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return null;
  return { fx, fy };
}

const BUTTONS = ['left', 'middle', 'right'] as const;
export const buttonName = (button: number): string => BUTTONS[button] ?? 'left';

// The button a move carries: the one held, so that drags and text selection
// work (the buttons mask of the DOM and of DevTools agree: 1 left, 2 right, 4 middle).
export function heldButton(buttons: number): string {
  if (buttons & 1) return 'left';
  if (buttons & 4) return 'middle';
  if (buttons & 2) return 'right';
  return 'none';
}

const SHORTCUT_COMMANDS: Record<string, string> = {
  a: 'selectAll',
  c: 'copy',
  x: 'cut',
  v: 'paste',
  z: 'undo',
  y: 'redo',
};

// The key event to send for a key going down or up, or null when the key is
// not taken (the paste event carries Ctrl+V; Shift+Escape restores the card).
export function keyEvent(kind: 'down' | 'up', event: KeyLike): Record<string, unknown> | null {
  const shortcut = (event.ctrlKey || event.metaKey) && event.key.length === 1;
  const letter = event.key.toLowerCase();
  if (shortcut && letter === 'v') return null;
  if (kind === 'down' && event.shiftKey && event.key === 'Escape') return null;
  const base = { modifiers: modifiersOf(event), key: event.key, code: event.code, windowsVirtualKeyCode: event.keyCode };
  if (kind === 'up') return { type: 'keyUp', ...base };
  const text = event.key === 'Enter' ? '\r' : event.key.length === 1 && !shortcut ? event.key : undefined;
  const params: Record<string, unknown> = { type: text ? 'keyDown' : 'rawKeyDown', ...base };
  if (text) Object.assign(params, { text, unmodifiedText: text });
  const command = shortcut ? SHORTCUT_COMMANDS[letter] : undefined;
  if (command) params.commands = [command];
  return params;
}

// What the address field navigates to: a text with a scheme as typed,
// anything else over http; null for nothing.
export function addressToOpen(typed: string): string | null {
  const text = typed.trim();
  if (!text) return null;
  if (/^[a-z][a-z0-9+.-]*:/i.test(text) && !/^localhost:/i.test(text)) return text;
  return `http://${text}`;
}

// The address field's text for a page: about:blank shows as empty.
export const addressShown = (url: string): string => (url === 'about:blank' ? '' : url);
