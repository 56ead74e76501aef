import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notices } from '../instance/use_notices';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/bridge', () => bridge);

const { AgentComposer } = await import('./AgentComposer');
const { INITIAL_AGENT_STATUS } = await import('../../core/agent/agent_status');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const notices = { notices: [], notify: vi.fn(), setError: vi.fn(), dismiss: vi.fn() } as unknown as Notices;

async function typeAndPress(field: HTMLTextAreaElement, text: string, key = 'Enter') {
  await act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await act(async () => {
    field.setSelectionRange(text.length, text.length);
    field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });
}

describe('AgentComposer', () => {
  let root: ReturnType<typeof createRoot>;
  let host: HTMLDivElement;
  const onCompact = vi.fn(() => Promise.resolve());
  const render = (status: Partial<typeof INITIAL_AGENT_STATUS> = {}) =>
    act(() =>
      root.render(
        createElement(AgentComposer, {
          id: 'i1',
          name: 'Ana',
          status: { ...INITIAL_AGENT_STATUS, ...status },
          notices,
          onCompact,
        }),
      ),
    );
  const field = () => host.querySelector('textarea')!;

  beforeEach(() => {
    bridge.fake.reset();
    onCompact.mockClear();
    localStorage.clear();
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(async () => {
    await act(() => root.unmount());
    host.remove();
  });

  it.each([
    { name: 'a task is sent trimmed', text: '  faça isso ', sent: ['agent_send'], left: '', history: '["  faça isso "]' },
    { name: 'an unknown command is a task', text: '/foo', sent: ['agent_send'], left: '', history: '["/foo"]' },
    { name: 'a known command is not sent', text: '/help', sent: [], left: '/help', history: null },
    { name: 'a blank text is not sent', text: '   ', sent: [], left: '   ', history: null },
    { name: 'a trailing backslash continues the line', text: 'linha\\', sent: [], left: 'linha\n', history: null },
    { name: '/clear starts a new conversation', text: '/clear', sent: ['agent_clear'], left: '', history: null },
    { name: '/compact asks the node to compact', text: '/compact', sent: [], left: '', history: null },
  ])('$name', async ({ text, sent, left, history }) => {
    await render();
    await typeAndPress(field(), text);
    expect([bridge.fake.commands(), field().value, localStorage.getItem('kestrova.history.i1')]).toEqual([sent, left, history]);
  });

  it('sends the trimmed text with no attachments', async () => {
    await render();
    await typeAndPress(field(), '  faça isso ');
    expect(bridge.fake.calls[0].args).toEqual({ id: 'i1', text: 'faça isso', images: [], files: [], background: false, previews: [] });
  });

  it.each([
    { name: 'ArrowUp recalls the newest text', text: 'rascunho', keys: ['ArrowUp'], left: 'b' },
    { name: 'ArrowDown past the newest restores the draft', text: 'rascunho', keys: ['ArrowUp', 'ArrowDown'], left: 'rascunho' },
    { name: 'ArrowUp below the first line moves the caret', text: 'um\ndois', keys: ['ArrowUp'], left: 'um\ndois' },
  ])('$name', async ({ text, keys, left }) => {
    localStorage.setItem('kestrova.history.i1', '["a","b"]');
    await render();
    await typeAndPress(field(), text, keys[0]);
    for (const key of keys.slice(1)) await typeAndPress(field(), field().value, key);
    expect(field().value).toBe(left);
  });

  it('keeps the text when the send fails', async () => {
    bridge.fake.answer = () => Promise.reject('Sessão fechada.');
    await render();
    await typeAndPress(field(), 'tarefa');
    expect(field().value).toBe('tarefa');
    expect(notices.setError).toHaveBeenCalledWith('Sessão fechada.');
  });

  it('keeps /compact when compacting fails', async () => {
    onCompact.mockImplementationOnce(() => Promise.reject('Sem sessão.'));
    await render();
    await typeAndPress(field(), '/compact');
    expect(field().value).toBe('/compact');
    expect(notices.setError).toHaveBeenCalledWith('Sem sessão.');
  });

  it('sends nothing while an approval waits', async () => {
    await render({ approvals: [{ requestId: 'r1' }] });
    await typeAndPress(field(), 'tarefa');
    expect(bridge.fake.commands()).toEqual([]);
  });

  it.each([
    { turn: 'working' as const, sent: ['agent_interrupt'] },
    { turn: 'cancelling' as const, sent: [] },
    { turn: 'idle' as const, sent: [] },
  ])('Escape while $turn', async ({ turn, sent }) => {
    await render({ turn });
    await typeAndPress(field(), 'x', 'Escape');
    expect(bridge.fake.commands()).toEqual(sent);
  });
});
