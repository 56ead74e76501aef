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
  callRaw(id: number, cmd: string, body: ArrayBuffer, headers: Record<string, string>): void;
  // The page's messages that are not calls: its listeners are in place, or
  // the window may close now.
  signal(type: 'ready' | 'close'): void;
  // Only the desktop window has native dialogs.
  readonly nativeDialogs: boolean;
  // The chosen path, or null when the user cancels.
  dialog(request: DialogRequest): Promise<string | null>;
}

// A native file dialog: a file or folder to open, or a file to save.
export interface DialogRequest {
  save: boolean;
  directory: boolean;
  title: string;
  defaultPath: string | null;
}

export type Receive = (message: Incoming) => void;

export function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function encodeBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}
