import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

let waits: typeof import('./agent_waits');

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  bridge.fake.reset();
  waits = await import('./agent_waits');
});

afterEach(() => vi.useRealTimers());

const event = (instanceId: string, kind: string, payload: Record<string, unknown> = {}) => ({
  id: 'e',
  time: 0,
  kind,
  instanceId,
  payload,
});

describe('waitUntilIdle', () => {
  it.each([
    ['idle state', event('i1', 'state', { state: 'idle' }), true],
    ['error', event('i1', 'error'), false],
    ['closed', event('i1', 'closed'), false],
  ])('settles on %s', async (_name, arriving, expected) => {
    const idle = waits.waitUntilIdle('i1');
    bridge.fake.emit('kestrova-agent', event('other', 'state', { state: 'idle' }));
    bridge.fake.emit('kestrova-agent', event('i1', 'state', { state: 'working' }));
    bridge.fake.emit('kestrova-agent', arriving);
    await expect(idle).resolves.toBe(expected);
  });

  it('gives up after 90 seconds', async () => {
    const idle = waits.waitUntilIdle('i1');
    vi.advanceTimersByTime(waits.IDLE_WAIT_MS - 1);
    bridge.fake.emit('kestrova-agent', event('i1', 'state', { state: 'working' }));
    vi.advanceTimersByTime(1);
    await expect(idle).resolves.toBe(false);
  });
});

describe('listConversations', () => {
  it('resolves with the first sessions event of the instance', async () => {
    const listed = waits.listConversations('i1');
    bridge.fake.emit('kestrova-agent', event('i2', 'sessions', { items: ['x'] }));
    bridge.fake.emit('kestrova-agent', event('i1', 'sessions', { items: [{ id: 's1' }], current: 's1' }));
    await expect(listed).resolves.toEqual({ items: [{ id: 's1' }], current: 's1' });
    expect(bridge.fake.calls).toEqual([{ cmd: 'agent_sessions', args: { id: 'i1' } }]);
  });

  it('fills in missing items and current', async () => {
    const listed = waits.listConversations('i1');
    bridge.fake.emit('kestrova-agent', event('i1', 'sessions'));
    await expect(listed).resolves.toEqual({ items: [], current: '' });
  });

  it.each([
    ['the event error', () => bridge.fake.emit('kestrova-agent', event('i1', 'sessions', { error: 'Sem conversas.' })), 'Sem conversas.'],
    ['silence', () => vi.advanceTimersByTime(waits.SESSIONS_WAIT_MS), 'A CLI não respondeu com a lista de conversas.'],
  ])('rejects with %s', async (_name, happen, text) => {
    const listed = waits.listConversations('i1');
    happen();
    await expect(listed).rejects.toBe(text);
  });

  it('rejects with the command error', async () => {
    bridge.fake.answer = () => Promise.reject('Abra a sessão primeiro.');
    await expect(waits.listConversations('i1')).rejects.toBe('Abra a sessão primeiro.');
  });
});
