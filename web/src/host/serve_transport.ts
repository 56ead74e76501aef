import type { ConnectionChanged, Receive, Transport } from '../core/transport';

// A lost connection is tried again soon, then less often while the back end
// stays away.
const RETRY_FIRST_MS = 250;
const RETRY_MAX_MS = 4000;

// How long the page waits on its program before it takes it as gone.
export interface ConnectionBounds {
  // Heard nothing this long, the page asks whether its program is still there.
  beatAfterMs: number;
  // Its question unanswered this long, the connection counts as lost even if
  // its socket seems open (a stalled network, a stopped program); also the
  // bound of a connect and of the token question.
  answerWithinMs: number;
  // Without a connection this long, the page stops promising to save what is
  // done in it: its program may have been started on another address.
  lostAfterMs: number;
}

export const CONNECTION_BOUNDS: ConnectionBounds = { beatAfterMs: 5_000, answerWithinMs: 10_000, lostAfterMs: 30_000 };

declare global {
  interface Window {
    // Set by browser tests before the page loads, to shorten the bounds.
    kestrovaConnectionBounds?: Partial<ConnectionBounds>;
  }
}

const BEAT = JSON.stringify({ type: 'beat' });

export function serveToken(): string | undefined {
  const match = /(?:^#|&)token=([0-9a-f]+)/.exec(location.hash);
  return match?.[1];
}

// Binary frames carry a little-endian u32 header length, the JSON header, then
// the raw bytes.
function frame(header: object, body: Uint8Array): ArrayBuffer {
  const head = new TextEncoder().encode(JSON.stringify(header));
  const out = new Uint8Array(4 + head.length + body.length);
  new DataView(out.buffer).setUint32(0, head.length, true);
  out.set(head, 4);
  out.set(body, 4 + head.length);
  return out.buffer;
}

function unframe(data: ArrayBuffer): { header: Record<string, unknown>; body: Uint8Array } {
  const length = new DataView(data).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(new Uint8Array(data, 4, length)));
  return { header, body: new Uint8Array(data, 4 + length) };
}

// Whether the program at the page's address takes `token`: true, false (a
// later run with a token of its own), or undefined while none answers within
// `boundMs`.
async function tokenTaken(token: string, boundMs: number): Promise<boolean | undefined> {
  try {
    const answer = await fetch(`/ws?token=${token}`, { cache: 'no-store', signal: AbortSignal.timeout(boundMs) });
    return answer.status === 403 ? false : true;
  } catch {
    return undefined;
  }
}

// Serve mode: one WebSocket to the page's own host; messages sent before it
// first opens wait for it. A connection that closes, or that does not answer
// the page's question within its bound, is reported as lost and opened again
// with the same token; what is sent meanwhile is dropped (calls fail first).
// One that does not come back within its bound is reported as such. A program
// that refuses the token is a later run: the page is told, and tries no more.
export function serveTransport(
  token: string,
  receive: Receive,
  changed: ConnectionChanged,
  bounds: ConnectionBounds = CONNECTION_BOUNDS,
): Transport {
  const pending: (string | ArrayBuffer)[] = [];
  let opened = false;
  let retry = RETRY_FIRST_MS;
  // The connection being opened or open; none while the page waits to try again.
  let socket: WebSocket | undefined;
  // When the page last heard from its program (or began to connect), and
  // when it asked whether its program is there, while that is unanswered.
  let heard = performance.now();
  let asked: number | undefined;
  // Since the connection went: whether that is reported, and the bound after which it is lost.
  let down = false;
  let lostTimer: ReturnType<typeof setTimeout> | undefined;

  const connect = () => {
    const attempt = new WebSocket(`ws://${location.host}/ws?token=${token}`);
    socket = attempt;
    heard = performance.now();
    asked = undefined;
    attempt.binaryType = 'arraybuffer';
    attempt.addEventListener('open', () => {
      if (attempt !== socket) return;
      opened = true;
      retry = RETRY_FIRST_MS;
      heard = performance.now();
      down = false;
      clearTimeout(lostTimer);
      pending.splice(0).forEach((data) => attempt.send(data));
      changed('connected');
    });
    attempt.addEventListener('message', (event) => {
      if (attempt !== socket) return;
      heard = performance.now();
      asked = undefined;
      if (typeof event.data === 'string') {
        if (event.data !== BEAT) receive(JSON.parse(event.data));
      } else {
        const { header, body } = unframe(event.data as ArrayBuffer);
        receive({ type: 'channel', channel: Number(header.channel), seq: Number(header.seq), bytes: body });
      }
    });
    attempt.addEventListener('close', () => {
      if (attempt === socket) dropped();
    });
  };

  // The connection closed, or went silent: reported, and tried again unless
  // the program at the address is a later run.
  const dropped = () => {
    const gone = socket;
    socket = undefined;
    gone?.close();
    pending.length = 0;
    if (!down) {
      down = true;
      changed('disconnected');
      lostTimer = setTimeout(() => changed('lost'), bounds.lostAfterMs);
    }
    const wait = retry;
    retry = Math.min(2 * retry, RETRY_MAX_MS);
    void tokenTaken(token, bounds.answerWithinMs).then((taken) => {
      if (taken !== false) return void setTimeout(connect, wait);
      clearInterval(watch);
      clearTimeout(lostTimer);
      changed('refused');
    });
  };

  // A quiet connection is asked whether its program is there; one that does
  // not answer within the bound, or an attempt that does not open within it,
  // is given up. The bound runs from the question, not from the last message:
  // a hidden page's timers may wake only once a minute.
  const watch = setInterval(
    () => {
      if (!socket) return;
      const now = performance.now();
      if (socket.readyState !== WebSocket.OPEN) {
        if (now - heard >= bounds.answerWithinMs) dropped();
      } else if (asked !== undefined) {
        if (now - asked >= bounds.answerWithinMs) dropped();
      } else if (now - heard >= bounds.beatAfterMs) {
        asked = now;
        socket.send(BEAT);
      }
    },
    Math.min(bounds.beatAfterMs, bounds.answerWithinMs) / 2,
  );

  connect();
  const send = (data: string | ArrayBuffer) => {
    if (socket?.readyState === WebSocket.OPEN) socket.send(data);
    else if (!opened) pending.push(data);
  };
  return {
    call: (id, cmd, args) => send(JSON.stringify({ type: 'call', id, cmd, args })),
    ack: (channel, bytes) => send(JSON.stringify({ type: 'ack', channel, bytes })),
    callRaw: (id, cmd, body, headers) => send(frame({ type: 'call', id, cmd, headers }, new Uint8Array(body))),
    signal: (type) => send(JSON.stringify({ type })),
    nativeDialogs: false,
    dialog: () => Promise.resolve(null),
    // Through the page's own address and token: whatever reaches the page (an
    // SSH forward of its one port) reaches the relay too.
    devtoolsAddress: (relay) => `ws://${location.host}${new URL(relay).pathname}?token=${token}`,
  };
}
