import { beforeEach, describe, expect, it, vi } from 'vitest';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { createAppStore, updateInstanceData, updateWorkspace } = await import('../state/app_store');
const { agent_start } = await import('../commands/agents');
const { syncGraph } = await import('./graph_sync');

const node = (id: string) => ({
  id,
  type: 'terminal' as const,
  dragHandle: '.terminal-drag' as const,
  position: { x: 0, y: 0 },
  data: { name: id, tool: 'claude', role: 'Livre', instructions: '', cwd: '/p' },
});

const newStore = () =>
  createAppStore({
    version: 1,
    global: '',
    workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [node('i1')], edges: [] }],
  });

type Store = ReturnType<typeof newStore>;
const configures = () => bridge.fake.calls.filter((call) => call.cmd === 'agent_configure').length;

describe('syncGraph', () => {
  beforeEach(() => bridge.fake.reset());

  it('sends the graph once at start', () => {
    syncGraph(newStore());
    expect(configures()).toBe(1);
  });

  it.each([
    { name: 'moving an instance', change: (store: Store) => updateWorkspace(store, 'w1', (w) => ({ ...w, nodes: w.nodes.map((n) => ({ ...n, position: { x: 9, y: 9 } })) })), sends: false },
    { name: 'changing the theme', change: (store: Store) => store.setState({ theme: 'light' }), sends: false },
    { name: 'editing instance instructions', change: (store: Store) => updateInstanceData(store, 'i1', { instructions: 'x' }), sends: true },
    { name: 'editing the global instructions', change: (store: Store) => store.setState({ global: 'regras' }), sends: true },
    { name: 'adding an account of the tool', change: (store: Store) => store.setState({ accounts: [{ id: 'a', tool: 'claude', name: 'n', configDir: '/d' }] }), sends: true },
  ])('$name sends a new graph: $sends', ({ change, sends }) => {
    const store = newStore();
    syncGraph(store);
    change(store);
    expect(configures()).toBe(sends ? 2 : 1);
  });

  it('shows a failed configuration unchanged and keeps agent_start from running', async () => {
    bridge.fake.answer = ({ cmd }) =>
      cmd === 'agent_configure' ? Promise.reject('Limite de instâncias/ligações excedido.') : Promise.resolve(null);
    const store = newStore();
    syncGraph(store);
    await expect(agent_start('i1')).rejects.toBe('Limite de instâncias/ligações excedido.');
    expect(shownToasts(store.getState())).toEqual([{ kind: 'error', text: 'Limite de instâncias/ligações excedido.' }]);
    expect(bridge.fake.commands()).not.toContain('agent_start');
  });

  it('starts only after the last configuration settled', async () => {
    const answers: (() => void)[] = [];
    bridge.fake.answer = ({ cmd }) =>
      cmd === 'agent_configure' ? new Promise((resolve) => answers.push(() => resolve(null))) : Promise.resolve(null);
    const store = newStore();
    syncGraph(store);
    store.setState({ global: 'nova regra' });
    const started = agent_start('i1');
    answers[0]();
    await Promise.resolve();
    expect(bridge.fake.commands()).not.toContain('agent_start');
    answers[1]();
    await started;
    expect(bridge.fake.commands().at(-1)).toBe('agent_start');
  });
});
