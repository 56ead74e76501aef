// One DevTools WebSocket: numbered requests answered by their replies, and
// the events in between.
import { devtoolsAddress } from '../commands/bridge';

export interface DevtoolsMessage {
  id?: number;
  method?: string;
  params?: Record<string, unknown>;
  sessionId?: string;
  result?: unknown;
  error?: { message?: string };
}

export interface SocketLike {
  readonly readyState: number;
  onopen: (() => void) | null;
  onerror: (() => void) | null;
  onclose: (() => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  send(text: string): void;
  close(): void;
}

// Opens a socket to the relay whose own address is given.
export type SocketFactory = (address: string) => SocketLike;

const OPEN = 1;

export const CONNECT_FAILED = 'Não foi possível conectar ao navegador.';
export const DISCONNECTED = 'Navegador desconectado.';
export const CONNECTION_ENDED = 'Conexão com o navegador encerrada.';

// Only the relay's own addresses: a DevTools connection drives a browser, so
// the page never opens one anywhere else.
export function devtoolsAddressAllowed(address: string): boolean {
  return /^ws:\/\/127\.0\.0\.1:\d{1,5}\/devtools\/browser\/[A-Za-z0-9-]+$/.test(address);
}

export class DevtoolsConnection {
  private socket: SocketLike | null = null;
  private nextId = 1;
  private pending = new Map<number, { resolve: (result: unknown) => void; reject: (error: Error) => void }>();

  constructor(
    private readonly onEvent: (message: DevtoolsMessage) => void,
    private readonly onClose: () => void,
    private readonly makeSocket: SocketFactory = (address) => new WebSocket(devtoolsAddress(address)) as unknown as SocketLike,
  ) {}

  open(address: string): Promise<void> {
    if (!devtoolsAddressAllowed(address)) return Promise.reject(new Error(CONNECT_FAILED));
    return new Promise((resolve, reject) => {
      const socket = this.makeSocket(address);
      this.socket = socket;
      let opened = false;
      socket.onopen = () => {
        opened = true;
        resolve();
      };
      socket.onerror = () => {
        if (!opened) reject(new Error(CONNECT_FAILED));
      };
      socket.onmessage = (event) => this.receive(event.data);
      socket.onclose = () => {
        if (this.socket !== socket) return;
        this.socket = null;
        this.failPending();
        if (!opened) reject(new Error(CONNECT_FAILED));
        this.onClose();
      };
    });
  }

  send(method: string, params: Record<string, unknown> = {}, sessionId?: string): Promise<unknown> {
    const socket = this.socket;
    if (!socket || socket.readyState !== OPEN) return Promise.reject(new Error(DISCONNECTED));
    const id = this.nextId++;
    const message: DevtoolsMessage = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      socket.send(JSON.stringify(message));
    });
  }

  // Closes without calling the close callback.
  close(): void {
    const socket = this.socket;
    this.socket = null;
    this.failPending();
    socket?.close();
  }

  private receive(data: unknown): void {
    let message: DevtoolsMessage;
    try {
      message = JSON.parse(String(data)) as DevtoolsMessage;
    } catch {
      return;
    }
    if (typeof message.id !== 'number') {
      this.onEvent(message);
      return;
    }
    const waiting = this.pending.get(message.id);
    if (!waiting) return;
    this.pending.delete(message.id);
    if (message.error) waiting.reject(new Error(message.error.message ?? DISCONNECTED));
    else waiting.resolve(message.result);
  }

  private failPending(): void {
    const pending = [...this.pending.values()];
    this.pending.clear();
    for (const waiting of pending) waiting.reject(new Error(CONNECTION_ENDED));
  }
}
