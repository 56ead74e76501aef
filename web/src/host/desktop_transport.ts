import { decodeBase64, encodeBase64 } from './base64';
import type { ConnectionChanged, Incoming, Receive, Transport } from '../core/transport';

interface MessageHandler {
  postMessage(message: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __kestrovaReceive?: (message: Incoming & { bytes?: unknown }) => void;
  }
}

const HANDLER = 'kestrova';

export function desktopHandler(): MessageHandler | undefined {
  return location.protocol === 'kestrova:' ? window.webkit?.messageHandlers?.[HANDLER] : undefined;
}

// Commands go through the window's script message handler and are answered by
// its reply; events and channel messages arrive as calls of __kestrovaReceive.
// The back end lives in the window's own process: it is always there.
export function desktopTransport(handler: MessageHandler, receive: Receive, changed: ConnectionChanged): Transport {
  changed('connected');
  window.__kestrovaReceive = (message) => {
    if (message.type === 'channel' && typeof message.bytes === 'string') {
      receive({ ...message, bytes: decodeBase64(message.bytes) });
    } else {
      receive(message);
    }
  };
  const post = (id: number, message: object) => {
    handler
      .postMessage(JSON.stringify(message))
      .then((text) => receive({ ...JSON.parse(text), type: 'reply', id }))
      .catch((error: unknown) => receive({ type: 'reply', id, ok: false, error: String(error) }));
  };
  return {
    call: (id, cmd, args) => post(id, { type: 'call', id, cmd, args }),
    ack: (channel, bytes) => void handler.postMessage(JSON.stringify({ type: 'ack', channel, bytes })).catch(() => {}),
    // The body travels as base64 text: a Blob would not survive the hand-over.
    callRaw: (id, cmd, body, headers) =>
      post(id, { type: 'call', id, cmd, headers, body: encodeBase64(new Uint8Array(body)) }),
    signal: (type) => void handler.postMessage(JSON.stringify({ type })),
    nativeDialogs: true,
    dialog: async (request) => {
      const answer = JSON.parse(await handler.postMessage(JSON.stringify({ type: 'dialog', ...request })));
      if (answer.ok === false) throw new Error(answer.error);
      return typeof answer.value === 'string' ? answer.value : null;
    },
  };
}
