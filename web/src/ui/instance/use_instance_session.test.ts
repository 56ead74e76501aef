import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DraftStore } from '../../core/composer/composer_draft';
import type { ConnectionChanged, Receive } from '../../core/transport';
import type { Notices } from '../common/use_notices';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { ELSEWHERE, useInstanceSession } = await import('./use_instance_session');
const { createDraftStore } = await import('../../core/composer/composer_draft');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { PageProvider } = await import('../app_context');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const notices = { notices: [], notify: vi.fn(), setError: vi.fn(), dismiss: vi.fn() } as unknown as Notices;
let session: ReturnType<typeof useInstanceSession>;

function Probe({ tool, draft }: { tool: string; draft: DraftStore }) {
  session = useInstanceSession('i1', { name: 'Ana', tool, role: 'Livre', instructions: '', cwd: '/w' }, () => undefined, notices, draft);
  return null;
}

describe('a prompt inserted through the session directory', () => {
  let root: ReturnType<typeof createRoot>;
  let draft: DraftStore;
  const page = testPage(oneWorkspaceStore());

  beforeEach(() => {
    bridge.fake.reset();
    draft = createDraftStore();
    draft.setState({ text: 'revise' });
    root = createRoot(document.createElement('div'));
  });
  afterEach(() => act(() => root.unmount()));

  const insert = () => act(() => page.sessions.insertPrompt('i1', 'veja\x07 a.ts'));
  const render = (tool: string) => act(() => root.render(createElement(PageProvider, { page }, createElement(Probe, { tool, draft }))));

  it.each([
    { name: 'an open coordinated session takes it into the draft', tool: 'claude', steps: ['open'], answer: true, text: 'revise\n\nveja\x07 a.ts', wrote: [] },
    { name: 'a coordinated session never opened refuses it', tool: 'claude', steps: [], answer: false, text: 'revise', wrote: [] },
    { name: 'a stopped coordinated session refuses it', tool: 'claude', steps: ['open', 'stop'], answer: false, text: 'revise', wrote: [] },
    { name: 'a running shell takes it as one paste', tool: 'shell', steps: ['open'], answer: true, text: 'revise', wrote: ['\x1b[200~veja a.ts\x1b[201~'] },
    { name: 'a stopped shell refuses it', tool: 'shell', steps: ['open', 'stop'], answer: false, text: 'revise', wrote: [] },
  ])('$name', async ({ tool, steps, answer, text, wrote }) => {
    await render(tool);
    for (const step of steps) await act(() => (step === 'open' ? session.openSession() : session.stopSession()));
    expect(await insert()).toBe(answer);
    const writes = bridge.fake.calls.filter((call) => call.cmd === 'terminal_write').map((call) => call.args.data);
    expect([draft.getState().text, writes]).toEqual([text, wrote]);
  });

  it('a failed paste answers false', async () => {
    bridge.fake.answer = (call) => (call.cmd === 'terminal_write' ? Promise.reject('Terminal fechado.') : Promise.resolve(null));
    await render('shell');
    await act(() => session.openSession());
    expect(await insert()).toBe(false);
  });
});

describe('what still ran as the page loaded, or as the connection came back', () => {
  let root: ReturnType<typeof createRoot>;
  beforeEach(() => {
    bridge.fake.reset();
    root = createRoot(document.createElement('div'));
  });
  afterEach(() => act(() => root.unmount()));

  it.each([
    { name: 'a running shell is taken up without a click', tool: 'shell', running: { terminals: ['i1'], sessions: [] }, taken: ['terminal_create'] },
    {
      name: 'an open coordinated session is taken up without a click, with its kept events',
      tool: 'claude',
      running: { terminals: [], sessions: ['i1'] },
      taken: ['agent_snapshot', 'agent_conversation'],
    },
    { name: 'what runs for another instance is left alone', tool: 'shell', running: { terminals: ['i2'], sessions: ['i1'] }, taken: [] },
  ])('$name', async ({ tool, running, taken }) => {
    const answers: Record<string, unknown> = {
      agent_snapshot: { states: { i1: 'idle' }, history: [] },
      agent_conversation: { events: [], conversationFrom: 0 },
    };
    bridge.fake.answer = async ({ cmd }) => answers[cmd] ?? null;
    const page = testPage(oneWorkspaceStore());
    await act(() => root.render(createElement(PageProvider, { page }, createElement(Probe, { tool, draft: createDraftStore() }))));
    expect(bridge.fake.calls).toEqual([]);
    await act(async () => page.store.setState({ stillRunning: running }));
    expect(bridge.fake.calls.map((call) => call.cmd)).toEqual(taken);
    expect(session.open).toBe(taken.length > 0);
  });

  it.each([
    { name: 'a connection opened again takes an open session up again from its kept events', state: 'idle', calls: ['agent_snapshot', 'agent_conversation'], open: true },
    { name: 'a connection opened again ends a session that ended meanwhile', state: 'stopped', calls: ['agent_snapshot'], open: false },
  ])('$name', async ({ state, calls, open }) => {
    const answers: Record<string, unknown> = { agent_conversation: { events: [], conversationFrom: 0 } };
    bridge.fake.answer = async ({ cmd }) => answers[cmd] ?? null;
    const page = testPage(oneWorkspaceStore());
    await act(() => root.render(createElement(PageProvider, { page }, createElement(Probe, { tool: 'claude', draft: createDraftStore() }))));
    await act(() => session.openSession());
    answers.agent_snapshot = { states: { i1: state }, history: [] };
    bridge.fake.calls = [];
    await act(async () => bridge.fake.reconnect());
    expect(bridge.fake.commands()).toEqual(calls);
    expect(session.open).toBe(open);
  });
});

describe('a running shell another page took up', () => {
  let root: ReturnType<typeof createRoot>;
  beforeEach(() => {
    bridge.fake.reset();
    root = createRoot(document.createElement('div'));
  });
  afterEach(() => act(() => root.unmount()));

  it('says it runs in the other page, hears nothing more, and is taken back only by opening it', async () => {
    // The real channels, fed as the connection feeds them.
    const actual = await vi.importActual<typeof import('../../core/commands/bridge')>('../../core/commands/bridge');
    let receive: Receive = () => {};
    let changed: ConnectionChanged = () => {};
    actual.bridgeConnect((r, c) => void ((receive = r), (changed = c)));
    changed('connected');
    const page = testPage(oneWorkspaceStore());
    await act(() => root.render(createElement(PageProvider, { page }, createElement(Probe, { tool: 'shell', draft: createDraftStore() }))));
    await act(() => session.openSession());
    const created = () => bridge.fake.calls.filter((call) => call.cmd === 'terminal_create');
    const channel = Number(String(created()[0].args.onEvent).split(':')[1]);
    await act(async () => receive({ type: 'channel', channel, seq: 0, value: { type: 'taken' } }));
    expect([session.status, session.open]).toEqual([ELSEWHERE, false]);
    // A late message of the channel, or a new connection, changes nothing here.
    await act(async () => receive({ type: 'channel', channel, seq: 1, value: { type: 'exit', code: 1 } }));
    await act(async () => (changed('disconnected'), changed('connected')));
    expect([session.status, created().length]).toEqual([ELSEWHERE, 1]);

    await act(() => session.openSession());
    expect([session.status, session.open, created().length]).toEqual(['ativo', true, 2]);
  });
});
