import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { stillRunning } = await import('./still_running');

describe('what still runs as the page loads', () => {
  beforeEach(() => bridge.fake.reset());

  const snapshot = Promise.resolve({ states: { a: 'idle', b: 'working', c: 'stopped', d: 'error' } });

  it('is every running terminal, asked once, and the open sessions', async () => {
    bridge.fake.answer = async ({ cmd }) => (cmd === 'terminal_running' ? ['t', 'u'] : null);
    expect(await stillRunning(snapshot)).toEqual({ terminals: ['t', 'u'], sessions: ['a', 'b'] });
    expect(bridge.fake.calls.filter((call) => call.cmd === 'terminal_running')).toHaveLength(1);
  });

  it('is no terminal when the back end cannot say', async () => {
    bridge.fake.answer = async ({ cmd }) => {
      if (cmd === 'terminal_running') throw 'poisoned lock: another task failed inside';
      return null;
    };
    expect(await stillRunning(snapshot)).toEqual({ terminals: [], sessions: ['a', 'b'] });
  });
});
