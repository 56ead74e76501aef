import { beforeEach, describe, expect, it, vi } from 'vitest';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { createAppStore } = await import('../state/app_store');
const { removeInstance } = await import('./instance_removal');
const { memoryStorage } = await import('../testing/memory_storage');

const store = () =>
  createAppStore({
    version: 1,
    global: '',
    workspaces: [
      {
        id: 'w1',
        name: 'w1',
        cwd: '',
        instructions: '',
        nodes: [{ id: 'i1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: {} as never }],
        edges: [],
      },
    ],
  });

describe('removeInstance', () => {
  beforeEach(() => bridge.fake.reset());

  it('closes the terminal and session, drops the instance and its composer history', async () => {
    const storage = memoryStorage({ 'kestrova.history.i1': '["oi"]' });
    const app = store();
    await removeInstance(app, 'i1', storage);
    expect(bridge.fake.commands()).toEqual(['terminal_close', 'agent_stop']);
    expect(app.getState().workspaces[0].nodes).toEqual([]);
    expect(storage.getItem('kestrova.history.i1')).toBeNull();
  });

  it('leaves the workspace unchanged when the terminal cannot be closed', async () => {
    bridge.fake.answer = ({ cmd }) => (cmd === 'terminal_close' ? Promise.reject('Terminal preso.') : Promise.resolve(null));
    const app = store();
    await removeInstance(app, 'i1', memoryStorage());
    expect(app.getState().workspaces[0].nodes).toHaveLength(1);
    expect(shownToasts(app.getState())).toEqual([{ kind: 'error', text: 'Não foi possível remover a instância: Terminal preso.' }]);
  });
});
