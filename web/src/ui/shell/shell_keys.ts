// Window-level keys of the shell: the registered command with the key's
// shortcut runs when it is available where the keyboard is.
import type { Shortcut } from '../../core/page/page_command';
import { pageCommandAvailable, runReportedCommand, shortcutCommand } from '../../core/page/page_commands';
import type { PageContext } from '../../core/page/page_context';
import type { KeyTarget } from '../../core/page/shell_commands';

// Where Ctrl+C, Ctrl+V and Ctrl+K belong to what holds the focus.
const OWN_CLIPBOARD =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], .terminal-body, .agent-conversation, .browser-viewport, [role="dialog"]';

// Escape with any modifier; Ctrl or Cmd with a letter and nothing else.
function shortcutOf(event: KeyboardEvent): Shortcut | null {
  if (event.key === 'Escape') return 'Escape';
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.length !== 1) return null;
  return `Mod+${event.key.toUpperCase()}`;
}

function keyTarget(): KeyTarget {
  const focus = document.activeElement;
  const selected = document.querySelector('.workspace-canvas:not([hidden]) .react-flow__node.selected[data-id]');
  return {
    focusOwnsClipboard: focus instanceof Element && focus.closest(OWN_CLIPBOARD) !== null,
    dialogOpen: document.querySelector('[aria-modal="true"]') !== null,
    textSelected: Boolean(window.getSelection()?.toString()),
    selectedInstance: selected?.getAttribute('data-id') ?? null,
    canvasFocused: focus === document.body || focus === null || (focus instanceof Element && focus.closest('.workspace-canvas') !== null),
  };
}

export function handleShellKey(page: PageContext, event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  const shortcut = shortcutOf(event);
  const name = shortcut && shortcutCommand(shortcut);
  if (!shortcut || !name) return;
  const target = keyTarget();
  if (!pageCommandAvailable(page, name, target)) return;
  // The browser would copy or paste too.
  if (shortcut !== 'Escape') event.preventDefault();
  // A side panel's field stores its text as it loses the focus, before the panel goes.
  else if (document.activeElement instanceof HTMLElement && document.activeElement.closest('.side-panel')) document.activeElement.blur();
  runReportedCommand(page, name, target);
}
