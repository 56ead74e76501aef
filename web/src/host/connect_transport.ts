// The front end that loaded the page: the desktop window's message handler, or
// serve mode's token; neither in a browser preview.
import type { ConnectionChanged, Receive, Transport } from '../core/transport';
import { desktopHandler, desktopTransport } from './desktop_transport';
import { CONNECTION_BOUNDS, serveToken, serveTransport } from './serve_transport';

export function connectTransport(receive: Receive, changed: ConnectionChanged): Transport | undefined {
  const handler = desktopHandler();
  if (handler) return desktopTransport(handler, receive, changed);
  const token = serveToken();
  // Browser tests shorten the connection's bounds before the page loads.
  if (token) return serveTransport(token, receive, changed, { ...CONNECTION_BOUNDS, ...window.kestrovaConnectionBounds });
  return undefined;
}
