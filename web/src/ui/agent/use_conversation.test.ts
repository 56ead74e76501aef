import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ConversationMessage } from '../../core/agent/conversation';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { useConversation } = await import('./use_conversation');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { resetConversation } = await import('../../core/state/instance_resets');
const { StoreProvider } = await import('../app_context');

const store = oneWorkspaceStore();

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const published: ConversationMessage[][] = [];
function Probe() {
  const messages = useConversation('i1');
  published.push(messages);
  return null;
}

const emit = (instanceId: string, kind: string, payload: Record<string, unknown>) =>
  act(() => bridge.fake.emit('kestrova-agent', { id: kind, time: 0, kind, instanceId, payload }));
const nextFrame = () => act(() => vi.advanceTimersToNextFrame());
const texts = () => published.at(-1)!.map((message) => message.text);

describe('useConversation', () => {
  let root: ReturnType<typeof createRoot>;
  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    published.length = 0;
    root = createRoot(document.createElement('div'));
    await act(() => root.render(createElement(StoreProvider, { value: store }, createElement(Probe))));
  });
  afterEach(async () => {
    await act(() => root.unmount());
    vi.useRealTimers();
  });

  it('publishes every event of one frame at once', async () => {
    await emit('i1', 'task', { text: 'a' });
    await emit('i1', 'text', { text: 'b' });
    await emit('i1', 'text', { text: 'c' });
    expect(texts()).toEqual([]);
    const renders = published.length;
    await nextFrame();
    expect([texts(), published.length - renders]).toEqual([['a', 'bc'], 1]);
  });

  it("ignores another instance's events", async () => {
    await emit('i2', 'task', { text: 'a' });
    await nextFrame();
    expect(texts()).toEqual([]);
  });

  it('empties the list on a reset of its instance only', async () => {
    await emit('i1', 'task', { text: 'a' });
    await act(() => resetConversation(store, 'i2'));
    await nextFrame();
    expect(texts()).toEqual(['a']);
    await act(() => resetConversation(store, 'i1'));
    await nextFrame();
    expect(texts()).toEqual([]);
  });

  it('starts from the kept events of a session taken up, and so does a view made later', async () => {
    const kept = (kind: string, text: string) => ({ id: `${kind}-${text}`, time: 0, kind, instanceId: 'i1', payload: { text } });
    await emit('i1', 'task', { text: 'de antes' });
    await act(() => resetConversation(store, 'i1', { events: [kept('task', 'olá'), kept('text', 'Bom dia')], conversationFrom: 0, through: 0 }));
    await nextFrame();
    expect(texts()).toEqual(['olá', 'Bom dia']);
    await act(() => root.unmount());
    root = createRoot(document.createElement('div'));
    await act(() => root.render(createElement(StoreProvider, { value: store }, createElement(Probe))));
    expect(texts()).toEqual(['olá', 'Bom dia']);
  });
});
