// Window-level keys of the shell: Escape closes what is open; Ctrl+C and
// Ctrl+V copy and paste instances on the canvas.
import { copyInstance, pasteInstance } from '../../core/actions/instance_clipboard';
import type { AppStore } from '../../core/state/app_store';

// Where Ctrl+C and Ctrl+V belong to what holds the focus.
const OWN_CLIPBOARD =
  'input, textarea, select, [contenteditable=""], [contenteditable="true"], .terminal-body, .agent-conversation, .browser-viewport, [role="dialog"]';

export function handleShellKey(store: AppStore, event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  if (event.key === 'Escape') {
    store.setState({ menu: null, modal: null, settingsOpen: false, selectedLink: null });
    return;
  }
  const key = event.key.toLowerCase();
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || (key !== 'c' && key !== 'v')) return;
  const focus = document.activeElement;
  if (focus instanceof Element && focus.closest(OWN_CLIPBOARD)) return;
  if (key === 'c') {
    if (window.getSelection()?.toString()) return;
    const selected = document.querySelector('.workspace-canvas:not([hidden]) .react-flow__node.selected[data-id]');
    const id = selected?.getAttribute('data-id');
    if (!id || !copyInstance(store, id)) return;
    event.preventDefault();
    store.setState({ toast: 'Terminal copiado. Pressione Ctrl+V aqui ou em outro workspace.' });
    return;
  }
  const onCanvas = focus === document.body || focus === null || (focus instanceof Element && focus.closest('.workspace-canvas'));
  if (onCanvas && pasteInstance(store)) event.preventDefault();
}
