// What the back end sends the page, over either front end.
export type Incoming =
  | { type: 'reply'; id: number; ok: true; value: unknown }
  | { type: 'reply'; id: number; ok: false; error: string }
  | { type: 'event'; event: string; payload: unknown }
  | { type: 'channel'; channel: number; seq: number; value?: unknown; bytes?: Uint8Array }
  | { type: 'close-requested' };

// How the page reaches the back end. The desktop window and serve mode each
// implement it; everything above it is shared.
export interface Transport {
  call(id: number, cmd: string, args: unknown): void;
  // The page's terminal took in `bytes` more output bytes of the channel.
  ack(channel: number, bytes: number): void;
  callRaw(id: number, cmd: string, body: ArrayBuffer, headers: Record<string, string>): void;
  // The page's messages that are not calls: its listeners are in place, or
  // the window may close now.
  signal(type: 'ready' | 'close'): void;
  // Only the desktop window has native dialogs.
  readonly nativeDialogs: boolean;
  // The chosen path, or null when the user cancels.
  dialog(request: DialogRequest): Promise<string | null>;
  // Where the page opens a browser card's DevTools relay, given the relay's
  // own address.
  devtoolsAddress(relay: string): string;
}

// A native file dialog: a file or folder to open, or a file to save.
export interface DialogRequest {
  save: boolean;
  directory: boolean;
  title: string;
  defaultPath: string | null;
  // "ide": the back end keeps the chosen executable as an IDE that ide_list
  // answers, or refuses it with its reason.
  remember?: 'ide';
}

export type Receive = (message: Incoming) => void;

// Whether the back end can be reached: serve mode loses its connection when
// the back end goes away, and connects again when it is back. "lost": it has
// not come back within its bound, and may have been started on another
// address (the page still connects when it answers here again). "refused":
// the program at the page's address is a later run that does not take the
// page's token, so no connection can come back.
export type ConnectionState = 'connecting' | 'connected' | 'disconnected' | 'lost' | 'refused';
export type ConnectionChanged = (state: ConnectionState) => void;
