import { decodeBase64, encodeBase64 } from './base64';
import type { ConnectionChanged, Incoming, Receive, Transport } from '../core/transport';

interface MessageHandler {
  postMessage(message: string): Promise<string>;
}

// A dialog's answer, sent as a script once the user has chosen.
interface DialogAnswer {
  type: 'dialog';
  id: number;
  title: string;
  ok: boolean;
  value?: string | null;
  error?: string;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __kestrovaReceive?: (message: (Incoming & { bytes?: unknown }) | DialogAnswer) => void;
  }
}

const HANDLER = 'kestrova';

export function desktopHandler(): MessageHandler | undefined {
  return location.protocol === 'kestrova:' ? window.webkit?.messageHandlers?.[HANDLER] : undefined;
}

// Dialog ids stay unique across loads of the page: an answer the window kept
// for a page that was loaded again must not match a dialog of the new one.
const firstDialogId = () => Date.now() * 1000;

// Commands go through the window's script message handler. A command that
// answers at once is answered by the message's reply; the others, events,
// channel messages and dialog answers arrive as calls of __kestrovaReceive.
// The back end lives in the window's own process: it is always there.
export function desktopTransport(handler: MessageHandler, receive: Receive, changed: ConnectionChanged): Transport {
  changed('connected');
  const dialogs = new Map<number, { resolve: (path: string | null) => void; reject: (error: Error) => void }>();
  let nextDialogId = firstDialogId();
  const dialogAnswered = (answer: DialogAnswer) => {
    const pending = dialogs.get(answer.id);
    dialogs.delete(answer.id);
    void handler.postMessage(JSON.stringify({ type: 'dialog-taken', id: answer.id })).catch(() => {});
    const path = typeof answer.value === 'string' ? answer.value : null;
    if (!pending) {
      // Chosen before the page was loaded again: shown, not lost.
      if (answer.ok && path) receive({ type: 'event', event: 'kestrova-dialog', payload: { title: answer.title, path } });
    } else if (answer.ok) {
      pending.resolve(path);
    } else {
      pending.reject(new Error(answer.error));
    }
  };
  window.__kestrovaReceive = (message) => {
    if (message.type === 'dialog') {
      dialogAnswered(message);
    } else if (message.type === 'channel' && typeof message.bytes === 'string') {
      receive({ ...message, bytes: decodeBase64(message.bytes) });
    } else {
      receive(message as Incoming);
    }
  };
  const post = (id: number, message: object) => {
    handler
      .postMessage(JSON.stringify(message))
      .then((text) => {
        const answer = JSON.parse(text);
        if (answer.type === 'reply') receive({ ...answer, id });
      })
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
    dialog: (request) =>
      new Promise<string | null>((resolve, reject) => {
        const id = nextDialogId++;
        dialogs.set(id, { resolve, reject });
        handler.postMessage(JSON.stringify({ type: 'dialog', id, ...request })).catch((error: unknown) => {
          dialogs.delete(id);
          reject(error instanceof Error ? error : new Error(String(error)));
        });
      }),
    // The window and its back end share the machine.
    devtoolsAddress: (relay) => relay,
  };
}
