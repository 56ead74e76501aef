// A running session taken up (a reload, a connection back) while its agent
// goes on: the back end reads its log under its lock and sends events after
// releasing it, so an event can reach the page on either side of the answer.
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentEvent } from '../../core/commands/events';
import type { ConversationMessage } from '../../core/agent/conversation';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { useInstanceSession } = await import('./use_instance_session');
const { useConversation } = await import('../agent/use_conversation');
const { createDraftStore } = await import('../../core/composer/composer_draft');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { deferred } = await import('../../core/testing/deferred');
const { PageProvider } = await import('../app_context');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const notices = { notices: [], notify: vi.fn(), setError: vi.fn(), dismiss: vi.fn() } as never;
const draft = createDraftStore();
let shown: ConversationMessage[] = [];

function Probe() {
  useInstanceSession('i1', { name: 'Téo', tool: 'codex', role: 'Testador', instructions: '', cwd: '/w' }, () => undefined, notices, draft);
  shown = useConversation('i1');
  return null;
}

const event = (seq: number, kind: string, text: string): AgentEvent => ({
  id: `${kind}-${text}`,
  time: 0,
  kind,
  instanceId: 'i1',
  payload: { text },
  seq,
});
// The log is read after the task (#2) and before the answer (#3).
const TASK = event(2, 'task', 'IMPLEMENTAÇÃO RECEBIDA PARA TESTES');
const LATER = event(3, 'result', 'Suíte verde.');
const ANSWER = { events: [{ ...TASK, seq: 0 }], conversationFrom: 0, through: 2 };

describe('a conversation taken up while its events go on', () => {
  let root: ReturnType<typeof createRoot>;
  let answer: ReturnType<typeof deferred>;
  let page: ReturnType<typeof testPage>;

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
    answer = deferred();
    page = testPage(oneWorkspaceStore());
    bridge.fake.calls = [];
    bridge.fake.answer = ({ cmd }) =>
      cmd === 'agent_snapshot' ? Promise.resolve({ states: { i1: 'working' }, history: [] }) : cmd === 'agent_conversation' ? answer.promise : Promise.resolve(null);
    root = createRoot(document.createElement('div'));
    await act(() => root.render(createElement(PageProvider, { page }, createElement(Probe))));
  });
  afterEach(async () => {
    await act(() => root.unmount());
    vi.useRealTimers();
  });

  const emit = (events: AgentEvent[]) => act(() => events.forEach((live) => bridge.fake.emit('kestrova-agent', live)));
  const texts = async () => {
    await act(() => vi.advanceTimersToNextFrame());
    return shown.map((message) => message.text);
  };
  const takeUp = async (start: () => void, before: AgentEvent[], after: AgentEvent[]) => {
    await act(async () => start());
    expect(bridge.fake.commands()).toContain('agent_conversation');
    await emit(before);
    await act(async () => answer.resolve(ANSWER));
    await emit(after);
  };
  const atLoad = () => page.store.setState({ stillRunning: { terminals: [], sessions: ['i1'] } });

  it.each([
    { name: 'an event sent after the log was read reaches the page before the answer', before: [TASK, LATER], after: [] },
    { name: 'an event the log holds reaches the page after the answer', before: [], after: [TASK, LATER] },
    { name: 'both at once', before: [LATER], after: [TASK] },
    { name: 'each on its side of the answer', before: [TASK], after: [LATER] },
  ])('shows every event once: $name', async ({ before, after }) => {
    await takeUp(atLoad, before, after);
    expect(await texts()).toEqual(['IMPLEMENTAÇÃO RECEBIDA PARA TESTES', 'Suíte verde.']);
    // A connection back takes it up again the same way.
    answer = deferred();
    await takeUp(() => bridge.fake.reconnect(), before, after);
    expect(await texts()).toEqual(['IMPLEMENTAÇÃO RECEBIDA PARA TESTES', 'Suíte verde.']);
  });

  it('a new connection may reach a later run, whose events are numbered anew', async () => {
    await takeUp(atLoad, [], []);
    bridge.fake.answer = () => Promise.resolve({ states: {}, history: [] });
    await act(async () => bridge.fake.reconnect());
    await emit([event(1, 'task', 'outra execução')]);
    expect(await texts()).toEqual(['IMPLEMENTAÇÃO RECEBIDA PARA TESTES', 'outra execução']);
  });
});
