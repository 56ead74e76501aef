import { beforeEach, describe, expect, it, vi } from 'vitest';
import { snapshotFromState } from '../model/snapshot';
import type { Workspace, WorkspaceSnapshot } from '../model/types';
import type { AppStore } from '../state/app_store';
import type { SnapshotSave } from '../state/persistence';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { createAppStore } = await import('../state/app_store');
const actions = await import('./workspace_actions');
const { workspaces_save } = await import('../commands/storage');
const { testPage } = await import('../testing/test_page');

const workspace = (id: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  name: id,
  cwd: '',
  instructions: '',
  nodes: [],
  edges: [],
  ...extra,
});
const five = () => ['w1', 'w2', 'w3', 'w4', 'w5'].map((id) => workspace(id));

describe('workspacesAfterDeletion', () => {
  it.each([
    ['the active third of five', 'w3', 'w3', 'w4'],
    ['the active last one', 'w5', 'w5', 'w4'],
    ['an inactive one', 'w2', 'w4', 'w4'],
  ])('deleting %s', (_name, deleted, active, expected) => {
    const after = actions.workspacesAfterDeletion(five(), active, deleted, workspace('fresh'));
    expect(after.active).toBe(expected);
    expect(after.workspaces.map((ws) => ws.id)).toEqual(five().map((ws) => ws.id).filter((id) => id !== deleted));
  });

  it('leaves the fallback after the only one', () => {
    const after = actions.workspacesAfterDeletion([workspace('w1')], 'w1', 'w1', workspace('fresh'));
    expect(after).toEqual({ workspaces: [workspace('fresh')], active: 'fresh' });
  });
});

describe('workspaceCopy', () => {
  it('moves only the instances that used the copied folder', () => {
    const node = (id: string, cwd: string) =>
      ({ id: `instance-${id}`, type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: id, tool: 'shell', role: 'Livre', instructions: '', cwd } }) as const;
    const loja = workspace('workspace-loja', { name: 'Loja', cwd: '/loja', nodes: [node('a', '/loja'), node('b', '/outro')] });
    const copy = actions.workspaceCopy(loja, 'Loja (cópia)', '/nova');
    expect(copy).toMatchObject({ name: 'Loja (cópia)', cwd: '/nova' });
    expect(copy.id).not.toBe(loja.id);
    expect(copy.nodes.map((n) => n.data.cwd)).toEqual(['/nova', '/outro']);
  });
});

describe('deleteWorkspace', () => {
  const withInstances = () => [
    workspace('w1', {
      nodes: [{ id: 'i1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: {} as never }],
    }),
    workspace('w2'),
  ];

  beforeEach(() => bridge.fake.reset());
  const saveSnapshot = (store: AppStore): SnapshotSave => ({ edit = (snapshot: WorkspaceSnapshot) => snapshot } = {}) =>
    workspaces_save(edit(snapshotFromState(store.getState())), 0, []).then(() => {});

  it('stops everything in the workspace, then saves the rest, then lets it go', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: withInstances(), active: 'w1' });
    store.setState({ deleteTarget: 'w1' });
    await actions.deleteWorkspace(store, 'w1', saveSnapshot(store));
    expect(bridge.fake.commands()).toEqual(['assistant_stop', 'board_remove', 'terminal_close', 'agent_stop', 'workspaces_save']);
    const saved = bridge.fake.calls[4].args.snapshot as { workspaces: Workspace[]; active: string };
    expect(saved.workspaces.map((ws) => ws.id)).toEqual(['w2']);
    expect(saved.active).toBe('w2');
    expect(store.getState()).toMatchObject({ active: 'w2', deleteTarget: null });
    expect(shownToasts(store.getState())).toEqual([{ kind: 'info', text: 'Workspace excluído. Os arquivos do projeto foram preservados.' }]);
  });

  it.each([
    ['a session does not stop', 'agent_stop'],
    ['the save is refused', 'workspaces_save'],
  ])('keeps the workspace when %s', async (_name, failing) => {
    bridge.fake.answer = ({ cmd }) => (cmd === failing ? Promise.reject('Falhou.') : Promise.resolve(null));
    const store = createAppStore({ version: 1, global: '', workspaces: withInstances(), active: 'w1' });
    await actions.deleteWorkspace(store, 'w1', saveSnapshot(store));
    expect(store.getState().workspaces.map((ws) => ws.id)).toEqual(['w1', 'w2']);
    expect(shownToasts(store.getState())).toEqual([{ kind: 'error', text: 'Não foi possível excluir o workspace: Falhou.' }]);
    if (failing !== 'workspaces_save') expect(bridge.fake.commands()).not.toContain('workspaces_save');
  });
});

describe('the rename and folder dialogs', () => {
  // The dialog opened on "w1" at "/a"; another page then renamed it and moved its folder.
  const changedElsewhere = () => createAppStore({ version: 1, global: '', workspaces: [workspace('w1', { name: 'Loja', cwd: '/b' })] });

  it.each([
    { name: 'a name saved untyped writes nothing over the other page’s', save: actions.renameWorkspace, field: 'name', stays: 'Loja' },
    { name: 'a folder saved untyped writes nothing over the other page’s', save: actions.setWorkspaceFolder, field: 'cwd', stays: '/b' },
  ])('$name', ({ save, field, stays }) => {
    const store = changedElsewhere();
    const page = testPage(store);
    save(page, 'w1', null);
    expect((store.getState().workspaces[0] as unknown as Record<string, unknown>)[field]).toBe(stays);
    expect(page.replaced).toEqual([]);
  });

  it('a name the user typed after the other page’s change replaces it, which is named for it', () => {
    const store = changedElsewhere();
    const page = { ...testPage(store), editedAt: () => 10 };
    actions.renameWorkspace(page, 'w1', { value: ' Loja API ', from: 'w1', at: 20 });
    expect(store.getState().workspaces[0].name).toBe('Loja API');
    expect(page.replaced).toEqual([{ path: ['workspaces', 'w1', 'name'], value: 'Loja' }]);
  });

  it('a name the user typed before the other page’s change gives way to it, and the page says so', () => {
    const store = changedElsewhere();
    const page = { ...testPage(store), editedAt: () => 30 };
    actions.renameWorkspace(page, 'w1', { value: 'Loja API', from: 'w1', at: 20 });
    expect(store.getState().workspaces[0].name).toBe('Loja');
    expect(page.replaced).toEqual([]);
    expect(shownToasts(store.getState())).toEqual([{ kind: 'warning', text: 'Outra página mudou o nome de “Loja” depois de você; ficou a mudança feita lá.' }]);
  });
});
