import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notices } from '../common/use_notices';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { useAgentStatus } = await import('./use_agent_status');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { resetConversation } = await import('../../core/state/instance_resets');
const { StoreProvider } = await import('../app_context');

const store = oneWorkspaceStore();

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const notices = { notices: [], notify: vi.fn(), setError: vi.fn(), dismiss: vi.fn() } as unknown as Notices;
const data = { name: 'Ana', tool: 'claude', role: 'Livre', instructions: '', cwd: '/w' };
let latest: ReturnType<typeof useAgentStatus>;
const written: string[] = [];

function Probe({ coordinated }: { coordinated: boolean }) {
  latest = useAgentStatus('i1', data, coordinated, notices, (text) => written.push(text));
  return null;
}

const emit = (instanceId: string, kind: string, payload: Record<string, unknown> = {}) =>
  act(() => bridge.fake.emit('kestrova-agent', { id: kind, time: 0, kind, instanceId, payload }));

describe('useAgentStatus', () => {
  let root: ReturnType<typeof createRoot>;
  const render = (coordinated: boolean) => act(() => root.render(createElement(StoreProvider, { value: store }, createElement(Probe, { coordinated }))));

  beforeEach(() => {
    written.length = 0;
    vi.mocked(notices.setError).mockClear();
    root = createRoot(document.createElement('div'));
  });
  afterEach(() => act(() => root.unmount()));

  it('takes only its own events of a coordinated run', async () => {
    await render(false);
    await emit('i1', 'state', { state: 'working' });
    await render(true);
    await emit('i2', 'state', { state: 'working' });
    expect(latest.status.status).toBe('');
    await emit('i1', 'state', { state: 'working' });
    expect(latest.status.status).toBe('trabalhando');
  });

  it('raises notices and writes the transcript', async () => {
    await render(true);
    await emit('i1', 'tool', { name: 'Bash' });
    await emit('i1', 'error', { message: 'Falhou.' });
    expect([written, vi.mocked(notices.setError).mock.calls]).toEqual([['\r\n\x1b[36m› Bash\x1b[0m\r\n'], [['Falhou.']]]);
  });

  it('a new conversation forgets only the context', async () => {
    await render(true);
    await emit('i1', 'state', { state: 'idle' });
    await emit('i1', 'context', { used: 1, window: 2 });
    await act(() => resetConversation(store, 'i1'));
    expect([latest.status.status, latest.status.context]).toEqual(['pronto', null]);
  });

  it('an answered request leaves the list', async () => {
    await render(true);
    await emit('i1', 'approval', { requestId: 'r1' });
    await emit('i1', 'approval', { requestId: 'r2' });
    await act(() => latest.answered('r1'));
    expect(latest.status.approvals).toEqual([{ requestId: 'r2' }]);
  });

  it('a session taken up after a reload gets back what its kept events leave pending', async () => {
    await render(true);
    const kept = (kind: string, payload: Record<string, unknown>) => ({ id: kind, time: 0, kind, instanceId: 'i1', payload });
    await act(() =>
      latest.reset([
        kept('approval', { requestId: 'r1' }),
        kept('approval_resolved', { requestId: 'r1' }),
        kept('approval', { requestId: 'r2', questions: [{ id: 'q' }] }),
        kept('state', { state: 'approval' }),
      ]),
    );
    expect([latest.status.status, latest.status.approvals.map((a) => a.requestId)]).toEqual(['permissão', ['r2']]);
    await act(() => latest.reset());
    expect(latest.status.approvals).toEqual([]);
  });
});
