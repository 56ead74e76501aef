import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { useAgentAlerts } = await import('./agent_alerts');
const { createAppStore } = await import('../../core/state/app_store');
const { StoreProvider } = await import('../app_context');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const node = (id: string) => ({
  id,
  type: 'terminal' as const,
  dragHandle: '.terminal-drag' as const,
  position: { x: 0, y: 0 },
  data: { name: id, tool: 'claude', role: 'Livre', instructions: '', cwd: '' },
});

const workspace = (id: string, nodes: string[]) => ({ id, name: id, cwd: '', instructions: '', nodes: nodes.map(node), edges: [] });

describe('attention marks of the canvases', () => {
  it('marks instances from events and clears those the user sees', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [workspace('w1', ['a']), workspace('w2', ['b'])] });
    store.setState({ windowFocused: false, active: 'w1' });
    const Holder = ({ index, inView }: { index: number; inView: boolean }) => {
      useAgentAlerts(store.getState().workspaces[index], inView);
      return null;
    };
    const host = document.createElement('div');
    const root = createRoot(host);
    const render = (inView: boolean) =>
      act(() =>
        root.render(
          createElement(
            StoreProvider,
            { value: store },
            createElement(Holder, { index: 0, inView }),
            createElement(Holder, { index: 1, inView: false }),
          ),
        ),
      );
    await render(true);
    const send = (instanceId: string, kind: string) =>
      act(() => bridge.fake.emit('kestrova-agent', { id: kind, time: 0, kind, instanceId, payload: {} }));
    await send('a', 'error');
    await send('b', 'needs_attention');
    expect(store.getState().attention).toEqual({ a: 'error', b: 'question' });

    await act(() => store.setState({ windowFocused: true }));
    expect(store.getState().attention).toEqual({ b: 'question' });

    // The trackers stop with the last canvas.
    await act(() => root.unmount());
    await send('b', 'task');
    expect(store.getState().attention).toEqual({ b: 'question' });
  });
});
