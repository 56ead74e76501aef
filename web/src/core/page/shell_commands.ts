// The window's keys: Escape closes what is open; Ctrl+K opens the global
// search; Ctrl+C and Ctrl+V copy and paste instances on the canvas.
import { canPasteInstance, copyInstance, pasteInstance } from '../actions/instance_clipboard';
import { showToast } from '../notifications/toasts';
import { always, type PageCommand, type Shortcut } from './page_command';

// Where the keyboard was when the key came.
export interface KeyTarget {
  // The focused element copies and pastes by itself (a field, a terminal, a
  // dialog); the same elements keep Ctrl+K.
  readonly focusOwnsClipboard: boolean;
  // A modal dialog of the page is open.
  readonly dialogOpen: boolean;
  // Text is selected on the page: copying it is the browser's.
  readonly textSelected: boolean;
  // The selected instance of the canvas on screen.
  readonly selectedInstance: string | null;
  // The focus is on the canvas or on nothing.
  readonly canvasFocused: boolean;
}

const keyCommand = <const Name extends string>(command: PageCommand<Name, KeyTarget> & { shortcut: Shortcut }) =>
  command;

export const closeOverlays = keyCommand({
  name: 'close-overlays',
  label: 'Fechar menus e janelas',
  shortcut: 'Escape',
  available: always,
  perform: () => ({
    menu: null,
    catalogueOpen: false,
    navigatorOpen: false,
    modal: null,
    settingsOpen: false,
    selectedLink: null,
    selectedCard: null,
    memoryPanelOpen: false,
    assistantOpen: false,
  }),
});

export const openSearch = keyCommand({
  name: 'open-search',
  label: 'Busca global',
  shortcut: 'Mod+K',
  available: ({ store }, { focusOwnsClipboard, dialogOpen }) => !focusOwnsClipboard && !dialogOpen && store.getState().modal === null,
  perform: () => ({ searchOpen: true }),
});

export const copySelectedInstance = keyCommand({
  name: 'copy-selected-instance',
  label: 'Copiar o terminal selecionado',
  shortcut: 'Mod+C',
  available: ({ store }, { focusOwnsClipboard, textSelected, selectedInstance }) =>
    !focusOwnsClipboard &&
    !textSelected &&
    store.getState().workspaces.some((workspace) => workspace.nodes.some((node) => node.id === selectedInstance)),
  perform({ store }, { selectedInstance }) {
    if (selectedInstance && copyInstance(store, selectedInstance))
      showToast(store, 'Terminal copiado. Pressione Ctrl+V aqui ou em outro workspace.');
  },
});

export const pasteInstanceCommand = keyCommand({
  name: 'paste-instance',
  label: 'Colar o terminal copiado',
  shortcut: 'Mod+V',
  available: ({ store }, { focusOwnsClipboard, canvasFocused }) =>
    !focusOwnsClipboard && canvasFocused && canPasteInstance(store),
  perform({ store }) {
    pasteInstance(store);
  },
});
