import { beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('./bridge', () => bridge);

let terminals: typeof import('./terminals');

beforeEach(async () => {
  vi.resetModules();
  bridge.fake.reset();
  terminals = await import('./terminals');
});

const data = { name: 'T', role: 'Livre', instructions: '', cwd: '/p', tool: 'shell', shell: 'bash' };

describe('a terminal after the page reconnected', () => {
  it('is taken up again on the same channel, at the size it was last given', async () => {
    const messages: unknown[] = [];
    const { channel } = terminals.terminal_create({ id: 's', data, cols: 80, rows: 24 }, (m) => messages.push(m));
    await terminals.terminal_resize('s', 120, 40);
    channel.onreconnect?.();
    await Promise.resolve();
    const [first, , again] = bridge.fake.calls;
    expect(again.cmd).toBe('terminal_create');
    expect(again.args).toEqual({ ...first.args, cols: 120, rows: 40 });
    expect(messages).toEqual([]);
  });

  it('says so on its channel when it cannot be taken up', async () => {
    const messages: unknown[] = [];
    const { channel } = terminals.terminal_create({ id: 's', data, cols: 80, rows: 24 }, (m) => messages.push(m));
    bridge.fake.answer = () => Promise.reject('Esta instância já possui um terminal ativo.');
    channel.onreconnect?.();
    await vi.waitFor(() =>
      expect(messages).toEqual([{ type: 'error', message: 'Esta instância já possui um terminal ativo.' }]),
    );
  });
});
