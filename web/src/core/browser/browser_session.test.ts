import { describe, expect, it } from 'vitest';
import { BrowserSession, type PageReport, type Timers } from './browser_session';
import { CONNECTION_ENDED, DISCONNECTED, type DevtoolsMessage, type SocketLike } from './devtools_connection';

const ADDRESS = 'ws://127.0.0.1:9222/devtools/browser/abc';

// A DevTools socket whose replies the test gives by hand.
class FakeSocket implements SocketLike {
  readyState = 0;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  sent: DevtoolsMessage[] = [];
  send(text: string) {
    this.sent.push(JSON.parse(text) as DevtoolsMessage);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  receive(message: DevtoolsMessage) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  reply(method: string, result: unknown, nth = 0) {
    const request = this.sent.filter((message) => message.method === method)[nth];
    if (!request) throw new Error(`${method} was not sent`);
    this.receive({ id: request.id, result });
  }
  methods() {
    return this.sent.map((message) => message.method);
  }
}

const page = (targetId: string, url = 'about:blank', title = url) => ({ targetId, type: 'page', url, title });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function start(timers?: Timers) {
  const socket = new FakeSocket();
  const frames: string[] = [];
  const pages: PageReport[] = [];
  let closed = 0;
  const session = new BrowserSession(
    { onFrame: (image) => frames.push(image), onPage: (report) => pages.push(report), onClose: () => closed++ },
    () => socket,
    timers,
  );
  const opened = session.open(ADDRESS);
  socket.open();
  return { socket, session, opened, frames, pages, closed: () => closed };
}

// A session attached to its one page as 's1', on a clock and timers the test runs by hand.
async function attachedToOnePage(target: ReturnType<typeof page>) {
  const clock = { now: 0 };
  const pending: (() => void)[] = [];
  const timers: Timers = { now: () => clock.now, set: (run) => pending.push(run), clear: () => {} };
  const started = start(timers);
  await settle();
  started.socket.reply('Target.setDiscoverTargets', {});
  await settle();
  started.socket.reply('Target.getTargets', { targetInfos: [target] });
  await settle();
  started.socket.reply('Target.attachToTarget', { sessionId: 's1' });
  await settle();
  return { ...started, clock, pending };
}

describe('browser session', () => {
  it('attaches to the last page and shows its screencast', async () => {
    const { socket, session, opened, frames, pages } = start();
    await settle();
    socket.reply('Target.setDiscoverTargets', {});
    await settle();
    socket.reply('Target.getTargets', { targetInfos: [page('t1'), page('t2', 'http://a/', 'A'), { ...page('w'), type: 'worker' }] });
    await settle();
    expect(socket.sent.at(-1)).toMatchObject({ method: 'Target.attachToTarget', params: { targetId: 't2', flatten: true } });
    socket.reply('Target.attachToTarget', { sessionId: 's2' });
    await settle();
    socket.reply('Page.enable', {});
    await settle();
    expect(socket.sent.at(-1)).toMatchObject({ method: 'Page.startScreencast', sessionId: 's2', params: { quality: 72 } });
    socket.reply('Page.startScreencast', {});
    await opened;
    expect(pages.at(-1)).toEqual({ url: 'http://a/', title: 'A' });

    socket.receive({ method: 'Page.screencastFrame', sessionId: 's2', params: { data: 'AAA', sessionId: 7, metadata: { deviceWidth: 800, deviceHeight: 600 } } });
    expect(frames).toEqual(['data:image/jpeg;base64,AAA']);
    expect(socket.sent.find((m) => m.method === 'Page.screencastFrameAck')).toMatchObject({ params: { sessionId: 7 }, sessionId: 's2' });
    expect(session.point(0.5, 0.5)).toEqual({ x: 400, y: 300 });
    // Frames of another session are not this card's.
    socket.receive({ method: 'Page.screencastFrame', sessionId: 'other', params: { data: 'BBB', sessionId: 8 } });
    expect(frames).toHaveLength(1);
  });

  it('opens a blank page when the browser has none', async () => {
    const { socket } = start();
    await settle();
    socket.reply('Target.setDiscoverTargets', {});
    await settle();
    socket.reply('Target.getTargets', { targetInfos: [] });
    await settle();
    expect(socket.methods().at(-1)).toBe('Target.createTarget');
  });

  it('drops an attach that a newer one overtook', async () => {
    const { socket, session } = start();
    await settle();
    socket.reply('Target.setDiscoverTargets', {});
    await settle();
    socket.reply('Target.getTargets', { targetInfos: [page('t1')] });
    await settle();
    // A new tab arrives before the first attach is answered.
    socket.receive({ method: 'Target.targetCreated', params: { targetInfo: page('t2') } });
    await settle();
    socket.reply('Target.attachToTarget', { sessionId: 's1' }, 0);
    await settle();
    expect(socket.sent.at(-1)).toMatchObject({ method: 'Target.detachFromTarget', params: { sessionId: 's1' } });
    socket.reply('Target.attachToTarget', { sessionId: 's2' }, 1);
    await settle();
    expect(socket.sent.at(-1)).toMatchObject({ method: 'Page.enable', sessionId: 's2' });
    // The tab closes: the card goes back to the page that is left.
    socket.receive({ method: 'Target.targetDestroyed', params: { targetId: 't2' } });
    await settle();
    expect(socket.sent.at(-1)).toMatchObject({ method: 'Target.attachToTarget', params: { targetId: 't1' } });
    session.dispose();
  });

  it('ends once when the socket closes, failing what was pending', async () => {
    const { socket, session, opened, closed } = start();
    await settle();
    socket.readyState = 3;
    socket.onclose?.();
    await expect(opened).rejects.toThrow(CONNECTION_ENDED);
    expect(closed()).toBe(1);
    await expect(session.connection.send('Browser.getVersion')).rejects.toThrow(DISCONNECTED);
  });

  it('asks for the page title at most once a second while frames flow', async () => {
    const { socket, clock, pending } = await attachedToOnePage(page('t1'));
    const frame = () => socket.receive({ method: 'Page.screencastFrame', sessionId: 's1', params: { data: 'x', sessionId: 1 } });
    const infos = () => socket.methods().filter((method) => method === 'Target.getTargetInfo').length;
    clock.now = 5000;
    frame();
    frame();
    frame();
    expect(infos()).toBe(1);
    expect(pending).toHaveLength(1);
    clock.now = 6000;
    pending[0]();
    expect(infos()).toBe(2);
  });

  it('keeps a title change that arrives while an older answer is on its way', async () => {
    const { socket, pages } = await attachedToOnePage(page('t1', 'http://a/'));
    socket.receive({ method: 'Page.loadEventFired', sessionId: 's1', params: {} });
    socket.receive({ method: 'Target.targetInfoChanged', params: { targetInfo: page('t1', 'http://a/', 'Primeira') } });
    expect(pages.at(-1)).toEqual({ url: 'http://a/', title: 'Primeira' });
    socket.reply('Target.getTargetInfo', { targetInfo: page('t1', 'http://a/') });
    await settle();
    expect(pages.at(-1)).toEqual({ url: 'http://a/', title: 'Primeira' });
  });

  it('asks again for a title whose answer it set aside, though no frame comes after the load', async () => {
    const { socket, pages, clock, pending } = await attachedToOnePage(page('t1', 'http://a/'));
    clock.now = 5000;
    socket.receive({ method: 'Page.loadEventFired', sessionId: 's1', params: {} });
    // The address changes while the question is on its way; the title comes only with the answer.
    socket.receive({ method: 'Target.targetInfoChanged', params: { targetInfo: page('t1', 'http://a/b', 'a/b') } });
    socket.reply('Target.getTargetInfo', { targetInfo: page('t1', 'http://a/b', 'Segunda') });
    await settle();
    expect(pages.at(-1)).toEqual({ url: 'http://a/b', title: 'a/b' });
    expect(pending).toHaveLength(1);
    clock.now = 6000;
    pending[0]();
    socket.reply('Target.getTargetInfo', { targetInfo: page('t1', 'http://a/b', 'Segunda') }, 1);
    await settle();
    expect(pages.at(-1)).toEqual({ url: 'http://a/b', title: 'Segunda' });
  });
});
