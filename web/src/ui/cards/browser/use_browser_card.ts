// The life of a browser card's browser as the card sees it: the endpoint the
// back end reports, the DevTools session on it, and the status shown.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { isShell } from '../../../core/commands/bridge';
import { browser_available, browser_start, browser_status, browser_stop } from '../../../core/commands/cards';
import { errorText } from '../../../core/error_text';
import { onBrowserEvent } from '../../../core/commands/events';
import { BrowserSession, type PageReport } from '../../../core/browser/browser_session';

export interface Endpoint {
  port: number;
  ws: string;
}

export type BrowserStatus = 'stopped' | 'starting' | 'connecting' | 'live' | 'error';

export const STATUS_TEXT: Record<BrowserStatus, string> = {
  stopped: 'Parado',
  starting: 'Iniciando…',
  connecting: 'Conectando…',
  live: 'Ao vivo',
  error: 'Erro',
};

interface BrowserPayload {
  id?: unknown;
  endpoint?: Endpoint | null;
  starting?: unknown;
  error?: unknown;
}

export function useBrowserCard(id: string, url: string, picture: RefObject<HTMLImageElement | null>) {
  const [endpoint, setEndpoint] = useState<Endpoint | null>(null);
  const [status, setStatus] = useState<BrowserStatus>('stopped');
  const [error, setError] = useState('');
  const [page, setPage] = useState<PageReport>({ url: '', title: '' });
  const [framed, setFramed] = useState(false);
  // Whether the computer has a browser the card can run, asked once: without
  // one the card says so before a start fails.
  const [available, setAvailable] = useState(true);
  const session = useRef<BrowserSession | null>(null);

  useEffect(() => {
    if (!isShell()) return;
    let current = true;
    browser_available().then(
      (found) => current && setAvailable(found),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  // A new endpoint only when the browser's address changed.
  const keep = useCallback((next: Endpoint | null) => {
    setEndpoint((now) => (now?.ws === next?.ws ? now : next));
    if (next) setAvailable(true);
    else setStatus((now) => (now === 'starting' || now === 'error' ? now : 'stopped'));
  }, []);

  const askStatus = useCallback(() => {
    browser_status<Endpoint>(id).then(
      (found) => found && keep(found),
      () => {},
    );
  }, [id, keep]);

  useEffect(() => {
    if (!isShell()) return;
    askStatus();
    return onBrowserEvent((raw) => {
      const payload = raw as BrowserPayload;
      if (payload.id !== id) return;
      if (payload.starting === true) {
        setError('');
        setStatus('starting');
      } else if (typeof payload.error === 'string') {
        setError(payload.error);
        setStatus('error');
      } else {
        keep(payload.endpoint ?? null);
        if (!payload.endpoint) setStatus('stopped');
      }
    });
  }, [id, askStatus, keep]);

  useEffect(() => {
    if (!endpoint) return;
    setStatus('connecting');
    setError('');
    setFramed(false);
    const current = new BrowserSession({
      onFrame: (image) => {
        if (picture.current) picture.current.src = image;
        setFramed(true);
      },
      onPage: setPage,
      onClose: () => {
        session.current = null;
        setFramed(false);
        setEndpoint(null);
        setStatus('stopped');
        askStatus();
      },
    });
    session.current = current;
    current.open(endpoint.ws).then(
      () => session.current === current && setStatus('live'),
      (failure: unknown) => {
        if (session.current !== current) return;
        setError(errorText(failure));
        setStatus('error');
      },
    );
    return () => {
      current.dispose();
      if (session.current === current) session.current = null;
    };
  }, [endpoint, picture, askStatus]);

  const start = useCallback(() => {
    setStatus('starting');
    setError('');
    browser_start<Endpoint>(id, url).then(keep, (failure: unknown) => {
      setError(errorText(failure));
      setStatus('error');
    });
  }, [id, url, keep]);

  const stop = useCallback(async () => {
    session.current?.closeBrowser();
    await browser_stop(id).catch(() => {});
  }, [id]);

  return { endpoint, status, error, page, framed, available, session, start, stop };
}
