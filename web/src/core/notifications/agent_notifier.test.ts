import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentEvent } from '../commands/events';
import type { NotificationSettings } from '../model/types';
import { NOTICE_BATCH_MS, NOTIFICATION_RECALL_MS, startAgentNotifier } from './agent_notifier';
import type { AgentNotice } from './notice_batch';

const names: Record<string, string> = { a: 'Ana', b: 'Beto', c: 'Caio' };

function harness({ focused = false, granted = true, visible = [] as string[], settings = {} as Partial<NotificationSettings> } = {}) {
  let handler: (event: AgentEvent) => void = () => {};
  let focusHandler = () => {};
  const world = { focused, granted };
  const notified: [string, string][] = [];
  const notices: AgentNotice[] = [];
  const opened: string[] = [];
  const stop = startAgentNotifier(
    {
      settings: () => ({ done: true, question: true, error: true, ...settings }),
      cardName: (id) => names[id],
      visible: (id) => visible.includes(id),
      onNotice: (notice) => notices.push(notice),
      onOpen: (id) => opened.push(id),
    },
    {
      events: (next) => {
        handler = next;
        return () => (handler = () => {});
      },
      hasFocus: () => world.focused,
      onFocus: (next) => {
        focusHandler = next;
        return () => {};
      },
      permission: () => Promise.resolve(world.granted),
      notify: (title, body) => notified.push([title, body]),
    },
  );
  const send = (instanceId: string, kind: string, payload: Record<string, unknown> = {}) =>
    handler({ id: kind, time: 0, kind, instanceId, payload });
  const focus = () => focusHandler();
  return { world, notified, notices, opened, stop, send, focus };
}

const settle = () => vi.advanceTimersByTimeAsync(NOTICE_BATCH_MS);

describe('the agent notifier', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows one desktop notification for agents finishing together in the background', async () => {
    const { notified, send } = harness();
    send('a', 'result');
    send('b', 'result');
    await vi.advanceTimersByTimeAsync(NOTICE_BATCH_MS - 1);
    expect(notified).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(notified).toEqual([['2 agentes terminaram', 'Ana, Beto']]);
  });

  it('keeps only the question when an approval is followed by a success', async () => {
    const { notified, send } = harness();
    send('a', 'approval', { toolName: 'Bash' });
    send('a', 'result');
    await settle();
    expect(notified).toEqual([['Ana precisa de você', 'Pede permissão para usar Bash.']]);
  });

  it('tells nothing of a cancelled turn, a switched-off kind or an instance in no workspace', async () => {
    const { notified, send } = harness({ settings: { done: false } });
    send('a', 'result', { cancelled: true, error: true });
    send('b', 'result');
    send('ghost', 'error');
    send('c', 'error');
    await settle();
    expect(notified).toEqual([['Caio parou com erro', 'Abra o card para ver o erro.']]);
  });

  it('raises corner notices only for instances out of sight while focused', async () => {
    const { notified, notices, send } = harness({ focused: true, visible: ['a'] });
    send('a', 'result');
    send('b', 'needs_attention');
    await settle();
    expect(notified).toEqual([]);
    expect(notices).toEqual([
      expect.objectContaining({ instanceId: 'b', kind: 'question', title: 'Beto precisa de você' }),
    ]);
  });

  it('shows nothing in the background without permission', async () => {
    const { notified, notices, send } = harness({ granted: false });
    send('a', 'result');
    await settle();
    expect([notified, notices]).toEqual([[], []]);
  });

  it.each([
    ['leads back to the agent when focus returns soon', NOTIFICATION_RECALL_MS - 1, ['a']],
    ['forgets the notification after a minute', NOTIFICATION_RECALL_MS, []],
  ])('%s', async (_name, later, opened) => {
    const h = harness();
    h.send('a', 'error');
    h.send('b', 'result');
    await settle();
    await vi.advanceTimersByTimeAsync(later);
    h.focus();
    h.focus();
    expect(h.opened).toEqual(opened);
  });

  it('drops a pending batch when stopped', async () => {
    const { notified, send, stop } = harness();
    send('a', 'result');
    stop();
    await settle();
    send('b', 'result');
    await settle();
    expect(notified).toEqual([]);
  });
});
