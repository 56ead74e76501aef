import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('./bridge', () => bridge);

let events: typeof import('./events');

beforeEach(async () => {
  vi.resetModules();
  bridge.fake.reset();
  events = await import('./events');
});

describe('kestrova-agent shared listener', () => {
  it('registers once and hands every event to each member in order', () => {
    const seen: string[] = [];
    const stopFirst = events.onAgentEvent((event) => seen.push(`a:${event.id}`));
    events.onAgentEvent((event) => seen.push(`b:${event.id}`));
    bridge.fake.emit('kestrova-agent', { id: '1' });
    stopFirst();
    bridge.fake.emit('kestrova-agent', { id: '2' });
    expect(bridge.fake.registrations).toEqual(['kestrova-agent']);
    expect(seen).toEqual(['a:1', 'b:1', 'b:2']);
  });

  it('keeps the registration after the last member left', () => {
    events.onAgentEvent(() => {})();
    events.onAgentEvent(() => {});
    expect(bridge.fake.registrations).toEqual(['kestrova-agent']);
  });
});

describe('per-subscriber events', () => {
  it('registers one listener per subscriber and removes it on unsubscribe', () => {
    const seen: unknown[] = [];
    const stop = events.onBoardEvent((payload) => seen.push(payload));
    events.onBoardEvent(() => {});
    bridge.fake.emit('kestrova-board', 'x');
    stop();
    bridge.fake.emit('kestrova-board', 'y');
    expect(bridge.fake.registrations).toEqual(['kestrova-board', 'kestrova-board']);
    expect(seen).toEqual(['x']);
  });
});
