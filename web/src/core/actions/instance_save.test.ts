// The instance dialog's save closes the running session first; what it then
// writes is the user's change on the instance as the store holds it by then.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstanceData } from '../model/types';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { saveInstance } = await import('./instance_actions');
const { formFromData } = await import('../instance/instance_form');
const { oneWorkspaceStore } = await import('../testing/one_workspace_store');
const { testPage } = await import('../testing/test_page');
const { updateWorkspace } = await import('../state/app_store');

const shown: InstanceData = { name: 'Dev', tool: 'shell', role: 'Livre', instructions: 'antigas', cwd: '/w' };
// The dialog's form with the user's changes, and those changes as held from what it showed.
const typed = (patch: Partial<InstanceData>) => [
  { ...formFromData(shown, 'i1'), ...patch },
  Object.fromEntries(Object.entries(patch).map(([field, value]) => [field, { value, from: shown[field as keyof InstanceData], at: 1 }])),
] as const;

describe('saveInstance', () => {
  beforeEach(() => bridge.fake.reset());

  it('keeps another page’s change made while the session stops, and writes only what the user changed', async () => {
    const store = oneWorkspaceStore([], { i1: shown });
    const page = testPage(store);
    const stopped = bridge.deferred();
    bridge.fake.answer = () => stopped.promise;
    const saving = saveInstance(page, 'w1', 'i1', ...typed({ cwd: '/outra' }));
    await vi.waitFor(() => expect(bridge.fake.commands()).toEqual(['terminal_close', 'agent_stop']));
    updateWorkspace(store, 'w1', (workspace) => ({
      ...workspace,
      nodes: workspace.nodes.map((node) => ({ ...node, data: { ...node.data, instructions: 'novas', name: 'Dev 2' } })),
    }));
    stopped.resolve(null);
    expect(await saving).toBe('links');
    expect(store.getState().workspaces[0].nodes[0].data).toMatchObject({ cwd: '/outra', instructions: 'novas', name: 'Dev 2' });
    expect(page.replaced).toEqual([]);
  });

  it('names the other page’s change that the user’s own change of the same field replaces', async () => {
    const store = oneWorkspaceStore([], { i1: shown });
    const page = testPage(store);
    const stopped = bridge.deferred();
    bridge.fake.answer = () => stopped.promise;
    const saving = saveInstance(page, 'w1', 'i1', ...typed({ instructions: 'minhas' }));
    await vi.waitFor(() => expect(bridge.fake.commands()).toEqual(['terminal_close', 'agent_stop']));
    updateWorkspace(store, 'w1', (workspace) => ({
      ...workspace,
      nodes: workspace.nodes.map((node) => ({ ...node, data: { ...node.data, instructions: 'novas' } })),
    }));
    stopped.resolve(null);
    await saving;
    expect(store.getState().workspaces[0].nodes[0].data.instructions).toBe('minhas');
    expect(page.replaced).toEqual([{ path: ['workspaces', 'w1', 'nodes', 'i1', 'data', 'instructions'], value: 'novas' }]);
  });

  it('writes nothing over an instance another page removed while its session stopped', async () => {
    const store = oneWorkspaceStore([], { i1: shown });
    const stopped = bridge.deferred();
    bridge.fake.answer = () => stopped.promise;
    const saving = saveInstance(testPage(store), 'w1', 'i1', ...typed({ cwd: '/outra' }));
    await vi.waitFor(() => expect(bridge.fake.commands()).toHaveLength(2));
    updateWorkspace(store, 'w1', (workspace) => ({ ...workspace, nodes: [] }));
    stopped.resolve(null);
    await expect(saving).rejects.toThrow('A instância não existe mais neste workspace.');
    expect(store.getState().workspaces[0].nodes).toEqual([]);
  });
});
