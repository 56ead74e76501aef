import type { ConnectionChanged, Receive, Transport } from '../core/transport';

// A lost connection is tried again soon, then less often while the back end
// stays away.
const RETRY_FIRST_MS = 250;
const RETRY_MAX_MS = 4000;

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
// later run with a token of its own), or undefined while none answers.
async function tokenTaken(token: string): Promise<boolean | undefined> {
  try {
    const answer = await fetch(`/ws?token=${token}`, { cache: 'no-store' });
    return answer.status === 403 ? false : true;
  } catch {
    return undefined;
  }
}

// Serve mode: one WebSocket to the page's own host; messages sent before it
// first opens wait for it. A lost connection is reported and opened again
// with the same token; what is sent meanwhile is dropped (calls fail first).
// A program that refuses the token is a later run: the page is told, and
// tries no more.
export function serveTransport(token: string, receive: Receive, changed: ConnectionChanged): Transport {
  const pending: (string | ArrayBuffer)[] = [];
  let opened = false;
  let retry = RETRY_FIRST_MS;
  let socket: WebSocket;
  const connect = () => {
    socket = new WebSocket(`ws://${location.host}/ws?token=${token}`);
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', () => {
      opened = true;
      retry = RETRY_FIRST_MS;
      pending.splice(0).forEach((data) => socket.send(data));
      changed('connected');
    });
    socket.addEventListener('message', (event) => {
      if (typeof event.data === 'string') {
        receive(JSON.parse(event.data));
      } else {
        const { header, body } = unframe(event.data as ArrayBuffer);
        receive({ type: 'channel', channel: Number(header.channel), seq: Number(header.seq), bytes: body });
      }
    });
    socket.addEventListener('close', () => {
      pending.length = 0;
      changed('disconnected');
      const wait = retry;
      retry = Math.min(2 * retry, RETRY_MAX_MS);
      void tokenTaken(token).then((taken) => {
        if (taken === false) changed('refused');
        else setTimeout(connect, wait);
      });
    });
  };
  connect();
  const send = (data: string | ArrayBuffer) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(data);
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
