import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { stillRunning } = await import('./still_running');

describe('what still runs as the page loads', () => {
  beforeEach(() => {
    bridge.fake.reset();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  // The answers of terminal_running, one per call; the last one stays.
  const running = (...answers: { id: string; shown: boolean }[][]) => {
    bridge.fake.answer = async ({ cmd }) => (cmd === 'terminal_running' ? (answers.length > 1 ? answers.shift() : answers[0]) : null);
  };
  const snapshot = Promise.resolve({ states: { a: 'idle', b: 'working', c: 'stopped', d: 'error' } });

  it.each([
    { name: 'a terminal no page shows is taken at once', answers: [[{ id: 't', shown: false }]], terminals: ['t'], calls: 1 },
    {
      name: 'a terminal the page that went still showed is taken once that page is gone',
      answers: [[{ id: 't', shown: true }], [{ id: 't', shown: true }], [{ id: 't', shown: false }]],
      terminals: ['t'],
      calls: 3,
    },
    { name: 'a terminal another page keeps stays with it', answers: [[{ id: 't', shown: true }]], terminals: [], calls: 5 },
  ])('$name; open sessions come along', async ({ answers, terminals, calls }) => {
    running(...answers);
    const found = stillRunning(snapshot);
    await vi.runAllTimersAsync();
    expect(await found).toEqual({ terminals, sessions: ['a', 'b'] });
    expect(bridge.fake.calls.filter((call) => call.cmd === 'terminal_running')).toHaveLength(calls);
  });
});
