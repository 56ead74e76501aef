import { beforeEach, describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import { MIRROR_KEY } from './local_store';
import { positions_sanitize, snapshot_read_local, stateFromSnapshot } from './snapshot';
import type { InstanceNode, Workspace, WorkspaceSnapshot } from './types';

const node = (id: string, x: number, y: number, tool = 'shell'): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x, y },
  data: { name: id, tool, role: 'Livre', instructions: '', cwd: '' },
});

const workspace = (id: string, nodes: InstanceNode[] = []): Workspace => ({
  id,
  name: id,
  cwd: '',
  instructions: '',
  nodes,
  edges: [],
});

const snapshot = (workspaces: Workspace[], extra: Partial<WorkspaceSnapshot> = {}): WorkspaceSnapshot => ({
  version: 1,
  workspaces,
  global: '',
  ...extra,
});

describe('snapshot_read_local', () => {
  let storage = memoryStorage();
  beforeEach(() => {
    storage = memoryStorage();
  });

  it.each([
    ['nothing stored', null],
    ['unparsable text', '{oops'],
    ['version 2', JSON.stringify({ version: 2, workspaces: [workspace('w1')] })],
    ['an empty workspace list', JSON.stringify({ version: 1, workspaces: [] })],
  ])('gives the default workspace "Kestrova", the same on every page, for %s', (_name, text) => {
    if (text !== null) storage.setItem(MIRROR_KEY, text);
    const read = snapshot_read_local(storage);
    expect(read.workspaces).toHaveLength(1);
    expect(read.workspaces[0]).toMatchObject({ name: 'Kestrova', cwd: '', instructions: '', nodes: [], edges: [] });
    // Another page at the first start, with nothing of its own.
    expect(read.workspaces).toEqual(snapshot_read_local(memoryStorage()).workspaces);
    expect(read.global).toBe('');
  });

  it('keeps a valid mirror, normalising theme, accent and switches, without its accounts', () => {
    const stored = snapshot([workspace('w1')], {
      global: 'regras',
      active: 'w1',
      theme: 'sepia' as never,
      accent: 'gold' as never,
      showFlowReport: 'yes' as never,
      compactTools: true,
      notifications: { done: false } as never,
      accounts: [{ id: 'a', tool: 'claude', name: 'Pessoal', configDir: '/x' }],
    });
    storage.setItem(MIRROR_KEY, JSON.stringify(stored));
    const read = snapshot_read_local(storage);
    expect(read).toEqual({
      version: 1,
      workspaces: [workspace('w1')],
      global: 'regras',
      active: 'w1',
      theme: 'dark',
      accent: 'lime',
      showFlowReport: false,
      compactTools: true,
      notifications: { done: false, question: true, error: true },
    });
  });

  it('loads a "hermes" instance as a powershell shell, keeping its other data', () => {
    const hermes = node('h1', 1, 2, 'hermes');
    hermes.data.instructions = 'x';
    storage.setItem(MIRROR_KEY, JSON.stringify(snapshot([workspace('w1', [hermes, node('c1', 0, 0, 'claude')])])));
    const [first, second] = snapshot_read_local(storage).workspaces[0].nodes;
    expect(first.data).toEqual({ ...hermes.data, tool: 'shell', shell: 'powershell' });
    expect(second.data.tool).toBe('claude');
  });
});

describe('stateFromSnapshot', () => {
  it.each([
    ['names a workspace', 'w2', 'w2'],
    ['names no workspace', 'gone', 'w1'],
    ['is missing', undefined, 'w1'],
  ])('opens the right workspace when the active id %s', (_name, active, expected) => {
    expect(stateFromSnapshot(snapshot([workspace('w1'), workspace('w2')], { active })).active).toBe(expected);
  });

  it('fills in the defaults of a sparse snapshot', () => {
    expect(stateFromSnapshot(snapshot([workspace('w1')]))).toMatchObject({
      accounts: [],
      theme: 'dark',
      accent: 'lime',
      showFlowReport: false,
      compactTools: false,
      notifications: { done: true, question: true, error: true },
    });
  });
});

describe('positions_sanitize', () => {
  it('zeroes only non-finite coordinates once any instance has one', () => {
    const input = snapshot([workspace('w1', [node('a', NaN, 10), node('b', 5, 6)]), workspace('w2', [node('c', 7, Infinity)])]);
    const positions = positions_sanitize(input).workspaces.flatMap((ws) => ws.nodes.map((n) => n.position));
    expect(positions).toEqual([{ x: 0, y: 10 }, { x: 5, y: 6 }, { x: 7, y: 0 }]);
  });

  it('returns a clean snapshot unchanged', () => {
    const input = snapshot([workspace('w1', [node('a', 1, 2)])]);
    expect(positions_sanitize(input)).toBe(input);
  });
});
