// The DevTools session of a browser card: finds the browser's pages, follows
// the newest, shows it as a JPEG screencast and takes the user's input.
import { DevtoolsConnection, type DevtoolsMessage, type SocketFactory } from './devtools_connection';
import type { Size } from './browser_input';

export interface TargetInfo {
  targetId: string;
  type: string;
  url: string;
  title: string;
}

export interface PageReport {
  url: string;
  title: string;
}

export interface SessionCallbacks {
  onFrame: (image: string) => void;
  onPage: (page: PageReport) => void;
  onClose: () => void;
}

export interface Timers {
  now: () => number;
  set: (run: () => void, ms: number) => unknown;
  clear: (handle: unknown) => void;
}

const realTimers: Timers = {
  now: () => performance.now(),
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

const REFRESH_MS = 1000;
const SCREENCAST = { format: 'jpeg', quality: 72, maxWidth: 1600, maxHeight: 1000 };

const isPage = (info: unknown): info is TargetInfo => {
  const target = info as TargetInfo | undefined;
  return target?.type === 'page' && typeof target.url === 'string' && !target.url.startsWith('devtools://');
};

const ignore = () => {};

export class BrowserSession {
  readonly connection: DevtoolsConnection;
  private targets = new Map<string, TargetInfo>();
  private targetId: string | null = null;
  private sessionId: string | null = null;
  private closed = false;
  private lastRefresh = -Infinity;
  private refreshTimer: unknown = null;
  // Counts the target events: an answer asked for before one of them is older than it.
  private targetEvents = 0;
  device: Size = { width: 1280, height: 800 };

  constructor(
    private readonly callbacks: SessionCallbacks,
    makeSocket?: SocketFactory,
    private readonly timers: Timers = realTimers,
  ) {
    this.connection = new DevtoolsConnection(
      (message) => this.handle(message),
      () => this.end(),
      makeSocket,
    );
  }

  async open(address: string): Promise<void> {
    await this.connection.open(address);
    await this.connection.send('Target.setDiscoverTargets', { discover: true });
    const { targetInfos } = (await this.connection.send('Target.getTargets')) as { targetInfos: unknown[] };
    for (const info of targetInfos ?? []) if (isPage(info)) this.targets.set(info.targetId, info);
    const last = [...this.targets.keys()].pop();
    if (last) await this.attach(last);
    else await this.connection.send('Target.createTarget', { url: 'about:blank' });
  }

  dispose(): void {
    this.closed = true;
    if (this.refreshTimer !== null) this.timers.clear(this.refreshTimer);
    this.refreshTimer = null;
    this.connection.close();
  }

  async attach(targetId: string): Promise<void> {
    if (this.closed || this.targetId === targetId) return;
    const previous = this.sessionId;
    this.targetId = targetId;
    this.sessionId = null;
    if (previous) this.connection.send('Target.detachFromTarget', { sessionId: previous }).catch(ignore);
    const { sessionId } = (await this.connection.send('Target.attachToTarget', { targetId, flatten: true })) as {
      sessionId: string;
    };
    if (this.targetId !== targetId) {
      this.connection.send('Target.detachFromTarget', { sessionId }).catch(ignore);
      return;
    }
    this.sessionId = sessionId;
    this.report();
    await this.connection.send('Page.enable', {}, sessionId);
    await this.connection.send('Page.startScreencast', SCREENCAST, sessionId);
  }

  // Device pixels of a point given as fractions of the picture.
  point(fx: number, fy: number): { x: number; y: number } {
    return { x: fx * this.device.width, y: fy * this.device.height };
  }

  input(method: string, params: Record<string, unknown>): void {
    this.onPage(method, params);
  }

  navigate(url: string): void {
    this.onPage('Page.navigate', { url });
  }

  reload(): void {
    this.onPage('Page.reload', {});
  }

  history(direction: 'back' | 'forward'): void {
    this.onPage('Runtime.evaluate', { expression: `history.${direction}()` });
  }

  // Not waited for: a browser that never answers is ended by browser_stop.
  closeBrowser(): void {
    this.connection.send('Browser.close').catch(ignore);
  }

  // A page call whose failure changes nothing; skipped without a page.
  private onPage(method: string, params: Record<string, unknown>): void {
    if (!this.sessionId) return;
    this.connection.send(method, params, this.sessionId).catch(ignore);
  }

  private end(): void {
    if (this.closed) return;
    this.dispose();
    this.callbacks.onClose();
  }

  private handle(message: DevtoolsMessage): void {
    const params = message.params ?? {};
    const fromPage = message.sessionId !== undefined && message.sessionId === this.sessionId;
    switch (message.method) {
      case 'Page.screencastFrame': {
        if (!fromPage) return;
        const metadata = params.metadata as { deviceWidth?: number; deviceHeight?: number } | undefined;
        if (metadata?.deviceWidth) this.device = { width: metadata.deviceWidth, height: metadata.deviceHeight ?? 0 };
        this.callbacks.onFrame(`data:image/jpeg;base64,${String(params.data)}`);
        this.refresh(REFRESH_MS);
        this.connection.send('Page.screencastFrameAck', { sessionId: params.sessionId }, this.sessionId!).catch(ignore);
        return;
      }
      case 'Page.loadEventFired':
      case 'Page.domContentEventFired':
        if (fromPage) this.refresh(0);
        return;
      case 'Target.targetCreated':
        if (isPage(params.targetInfo)) {
          this.targets.set(params.targetInfo.targetId, params.targetInfo);
          this.attach(params.targetInfo.targetId).catch(ignore);
        }
        return;
      case 'Target.targetInfoChanged':
        if (isPage(params.targetInfo)) {
          this.targetEvents++;
          this.targets.set(params.targetInfo.targetId, params.targetInfo);
          if (params.targetInfo.targetId === this.targetId) this.report();
        }
        return;
      case 'Target.targetDestroyed':
      case 'Target.targetCrashed': {
        const gone = String(params.targetId);
        this.targets.delete(gone);
        if (gone !== this.targetId) return;
        this.targetId = null;
        this.sessionId = null;
        const last = [...this.targets.keys()].pop();
        if (last) this.attach(last).catch(ignore);
        return;
      }
    }
  }

  private refresh(delay: number): void {
    if (!this.targetId || !this.sessionId || this.closed) return;
    const since = this.timers.now() - this.lastRefresh;
    if (since < delay) {
      if (this.refreshTimer === null)
        this.refreshTimer = this.timers.set(() => {
          this.refreshTimer = null;
          this.refresh(0);
        }, delay - since);
      return;
    }
    this.lastRefresh = this.timers.now();
    const targetId = this.targetId;
    const events = this.targetEvents;
    this.connection
      .send('Target.getTargetInfo', { targetId })
      .then((result) => {
        const info = (result as { targetInfo?: TargetInfo }).targetInfo;
        if (!info) return;
        // A change reported meanwhile may be newer than this answer, and a loaded
        // page sends no more frames to ask again on: ask once more, later.
        if (events !== this.targetEvents) {
          this.refresh(REFRESH_MS);
          return;
        }
        const before = this.targets.get(targetId);
        this.targets.set(targetId, info);
        if (targetId === this.targetId && (before?.title !== info.title || before?.url !== info.url)) this.report();
      })
      .catch(ignore);
  }

  private report(): void {
    const info = this.targetId ? this.targets.get(this.targetId) : undefined;
    const url = info?.url ?? '';
    const title = info?.title ?? '';
    this.callbacks.onPage({ url, title: title === url ? '' : title });
  }
}
