import type { CommandCall, RawCommand } from './commands/contract_args';
import type { DialogRequest, Incoming, Receive, Transport } from './transport';

type Pending = { resolve: (value: unknown) => void; reject: (error: string) => void };

const calls = new Map<number, Pending>();
const channels = new Map<number, Channel<unknown>>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();
let closeRequested: (() => void) | undefined;
let transport: Transport | undefined;
let nextCallId = 1;
let nextChannelId = 1;

function receive(message: Incoming): void {
  switch (message.type) {
    case 'reply': {
      const call = calls.get(message.id);
      calls.delete(message.id);
      if (!call) return;
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
      return;
    }
    case 'event':
      listeners.get(message.event)?.forEach((handler) => handler(message.payload));
      return;
    case 'channel':
      channels.get(message.channel)?.deliver(message.seq, message.bytes ?? message.value);
      return;
    case 'close-requested':
      (closeRequested ?? closeWindow)();
      return;
  }
}

// Run once as the page loads, before anything calls the back end: `connect`
// builds the front end's transport around the bridge's receiver, or gives none
// outside Kestrova (a browser preview), where no command is called.
export function bridgeConnect(connect: (receive: Receive) => Transport | undefined): void {
  transport = connect(receive);
}

// Whether the page runs inside Kestrova (desktop window or serve mode).
export const isShell = (): boolean => transport !== undefined;

// A per-call message channel: the back end's messages reach `onmessage` in the
// order sent (an early one waits for its predecessors).
export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => {};
  private next = 0;
  private early = new Map<number, T>();

  constructor() {
    channels.set(this.id, this as Channel<unknown>);
  }

  deliver(seq: number, message: T): void {
    this.early.set(seq, message);
    while (this.early.has(this.next)) {
      const ready = this.early.get(this.next) as T;
      this.early.delete(this.next++);
      this.onmessage(ready);
    }
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

function start<T>(send: (id: number) => void): Promise<T> {
  if (!transport) return Promise.reject('Kestrova não está conectado.');
  const id = nextCallId++;
  return new Promise<T>((resolve, reject) => {
    calls.set(id, { resolve: resolve as (value: unknown) => void, reject });
    send(id);
  });
}

// Calls a command with the arguments its contract names; rejects with its
// error text.
export function invoke<T>(...call: CommandCall): Promise<T> {
  const [cmd, args = {}] = call as [string, object?];
  return start<T>((id) => transport!.call(id, cmd, JSON.parse(JSON.stringify(args))));
}

// Calls the raw-body command: the body as bytes, headers as given.
export function invokeRaw<T>(cmd: RawCommand, body: ArrayBuffer, headers: Record<string, string>): Promise<T> {
  return start<T>((id) => transport!.callRaw(id, cmd, body, headers));
}

// Subscribes to a back-end event; returns the unsubscribe function.
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  if (!transport) return () => {};
  const set = listeners.get(event) ?? new Set();
  listeners.set(event, set);
  const member = handler as (payload: unknown) => void;
  set.add(member);
  return () => void set.delete(member);
}

// Tells the back end that the page's listeners are in place: events held until
// now are delivered.
export function pageReady(): void {
  transport?.signal('ready');
}

// The desktop window's close request goes to `handler`, which ends with
// closeWindow(); without a handler the window closes at once.
export function onCloseRequested(handler: () => void): () => void {
  closeRequested = handler;
  return () => {
    if (closeRequested === handler) closeRequested = undefined;
  };
}

export function closeWindow(): void {
  transport?.signal('close');
}

// Whether openDialog can show the system's file dialogs (the desktop window).
export const hasNativeDialogs = (): boolean => transport?.nativeDialogs ?? false;

// The path the user chose, or null (also at once where there is no dialog).
export function openDialog(request: DialogRequest): Promise<string | null> {
  return transport ? transport.dialog(request) : Promise.resolve(null);
}
