import type { CommandCall, RawCommand } from './contract_args';
import type { ConnectionChanged, ConnectionState, DialogRequest, Incoming, Receive, Transport } from '../transport';

type Pending = { resolve: (value: unknown) => void; reject: (error: string) => void };

// Why a call fails while the back end cannot be reached.
const OFFLINE = 'Sem conexão com o backend local. Aguarde a reconexão e tente de novo.';
const DROPPED = 'A conexão com o backend local caiu antes da resposta.';
// What the page says of the changes it keeps while the back end cannot be reached.
export const KEPT_OFFLINE = 'Sem conexão com o Kestrova: suas mudanças ficam nesta página e são salvas quando a conexão voltar.';
// Why every call fails once the program at the page's address is a later run.
const EARLIER_RUN =
  'O Kestrova foi iniciado de novo e esta página é da execução anterior: abra o endereço que ele mostrou ao iniciar.';

const calls = new Map<number, Pending>();
const channels = new Map<number, Channel<unknown>>();
const listeners = new Map<string, Set<(payload: unknown) => void>>();
let closeRequested: (() => void) | undefined;
let transport: Transport | undefined;
let nextCallId = 1;
let nextChannelId = 1;

let connection: ConnectionState = 'connecting';
let everConnected = false;
let saidReady = false;
// Counts lost connections: bytes received on an earlier one are never
// acknowledged on a later one, whose channels start afresh.
let epoch = 0;
const connectionListeners = new Set<() => void>();

// Output bytes the page owes its channels an acknowledgement for, sent once
// per task rather than per piece.
const owners = new WeakMap<Uint8Array, { channel: number; epoch: number }>();
const owed = new Map<number, number>();
let flushScheduled = false;

function owe(channel: number, bytes: number): void {
  owed.set(channel, (owed.get(channel) ?? 0) + bytes);
  if (flushScheduled) return;
  flushScheduled = true;
  queueMicrotask(() => {
    flushScheduled = false;
    if (connection === 'connected') owed.forEach((bytes, channel) => transport?.ack(channel, bytes));
    owed.clear();
  });
}

// `count` bytes of `bytes`, a channel's output, were taken in by the page's
// terminal (or will never be): the back end may send more.
export function acknowledge(bytes: Uint8Array, count: number): void {
  const owner = owners.get(bytes);
  if (owner && owner.epoch === epoch) owe(owner.channel, count);
}

function connectionChanged(state: ConnectionState): void {
  if (state === connection) return;
  connection = state;
  if (state === 'disconnected') {
    epoch++;
    owed.clear();
    const lost = [...calls.values()];
    calls.clear();
    lost.forEach((call) => call.reject(DROPPED));
  } else if (state === 'connected') {
    // A new connection holds events for the page until it says it is ready.
    if (saidReady) transport?.signal('ready');
    if (everConnected) {
      [...channels.values()].forEach((channel) => channel.onreconnect?.());
      reconnectListeners.forEach((listener) => listener());
    }
    everConnected = true;
  }
  connectionListeners.forEach((listener) => listener());
}

const reconnectListeners = new Set<() => void>();

// A new connection after a lost one: what the back end sent meanwhile never
// reached the page. Returns the unsubscribe function.
export function onReconnect(listener: () => void): () => void {
  reconnectListeners.add(listener);
  return () => void reconnectListeners.delete(listener);
}

// Whether the back end can be reached now.
export const connectionState = (): ConnectionState => connection;

// Calls `listener` whenever the connection state changes; returns the unsubscribe function.
export function onConnectionChange(listener: () => void): () => void {
  connectionListeners.add(listener);
  return () => void connectionListeners.delete(listener);
}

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
    case 'channel': {
      const channel = channels.get(message.channel);
      if (message.bytes && channel) owners.set(message.bytes, { channel: message.channel, epoch });
      // Nobody takes them in: the back end must not wait for them.
      else if (message.bytes) owe(message.channel, message.bytes.length);
      channel?.deliver(message.seq, message.bytes ?? message.value);
      return;
    }
    case 'close-requested':
      (closeRequested ?? closeWindow)();
      return;
  }
}

// Run once as the page loads, before anything calls the back end: `connect`
// builds the front end's transport around the bridge's receiver, or gives none
// outside Kestrova (a browser preview), where no command is called.
export function bridgeConnect(connect: (receive: Receive, changed: ConnectionChanged) => Transport | undefined): void {
  transport = connect(receive, connectionChanged);
}

// Whether the page runs inside Kestrova (desktop window or serve mode).
export const isShell = (): boolean => transport !== undefined;

// A per-call message channel: the back end's messages reach `onmessage` in the
// order sent (an early one waits for its predecessors).
export class Channel<T> {
  readonly id = nextChannelId++;
  onmessage: (message: T) => void = () => {};
  // The page is back on a new connection, where the back end's end of this
  // channel no longer exists.
  onreconnect: (() => void) | undefined;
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

  // A new end on the back end's side numbers its messages from 0 again.
  restart(): void {
    this.next = 0;
    this.early.clear();
  }

  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

// Whether a call failed because its connection dropped after it was sent:
// the back end may have carried it out.
export const callDropped = (error: unknown): boolean => error === DROPPED;

// Whether the back end cannot be reached now, though it may come back.
export const offline = (): boolean => connection === 'disconnected' || connection === 'lost';

// Resolves once the back end can be reached: at once when it can.
export function whenConnected(): Promise<void> {
  return new Promise((resolve) => {
    if (connection === 'connected') return resolve();
    const stop = onConnectionChange(() => {
      if (connection !== 'connected') return;
      stop();
      resolve();
    });
  });
}

function start<T>(send: (id: number) => void): Promise<T> {
  if (!transport) return Promise.reject('Kestrova não está conectado.');
  if (offline()) return Promise.reject(OFFLINE);
  if (connection === 'refused') return Promise.reject(EARLIER_RUN);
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
  saidReady = true;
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

// Where the page opens the DevTools relay whose own address is `relay`.
export const devtoolsAddress = (relay: string): string => transport?.devtoolsAddress(relay) ?? relay;

// The path the user chose, or null (also at once where there is no dialog).
export function openDialog(request: DialogRequest): Promise<string | null> {
  return transport ? transport.dialog(request) : Promise.resolve(null);
}
