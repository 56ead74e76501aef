import { describe, expect, it } from 'vitest';
import type { Workspace } from './types';
import { instancePlacement, workspace_reidentify, workspaceWithoutInstance } from './workspace';

describe('instancePlacement', () => {
  it.each([
    [0, { x: 70, y: 100 }],
    [1, { x: 780, y: 100 }],
    [2, { x: 70, y: 580 }],
    [5, { x: 780, y: 1060 }],
  ])('places instance number %i', (count, expected) => {
    expect(instancePlacement(count)).toEqual(expected);
  });
});

// Two instances, a link between them, a card and the memory linked to the first,
// board access for both, and an exported board naming the first.
const INSTANCE_A = 'aaaaaaaa-0000-4000-8000-000000000001';
const INSTANCE_B = 'bbbbbbbb-0000-4000-8000-000000000002';
const richWorkspace = (): Workspace =>
  ({
    id: 'wwwwwwww-0000-4000-8000-000000000000',
    name: 'Loja',
    cwd: '/p',
    instructions: '',
    nodes: [
      { id: INSTANCE_A, type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: 'A', tool: 'claude', role: 'Livre', instructions: '', cwd: '/p' } },
      { id: INSTANCE_B, type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: 'B', tool: 'codex', role: 'Livre', instructions: '', cwd: '/p' } },
    ],
    edges: [{ id: 'eeeeeeee-1', source: INSTANCE_A, target: INSTANCE_B, type: 'link', data: { instructions: '', context: '', maxRounds: 3 }, label: '', animated: false }],
    folders: [{ id: 'ffffffff-1', position: { x: 0, y: 0 }, links: [INSTANCE_A, INSTANCE_B], anchors: { [INSTANCE_A]: { card: 'right' } }, path: '/d', description: '' }],
    chats: [{ id: 'short', position: { x: 0, y: 0 }, links: [INSTANCE_A], name: 'Chat', messages: [{ id: 'mmmmmmmm-1', time: 1, from: INSTANCE_A, name: 'A', text: 'oi' }] }],
    memory: { position: { x: 0, y: 0 }, workspace: 'w', project: 'p', links: { [INSTANCE_A]: 'write', [INSTANCE_B]: 'read' } },
    board: { links: [INSTANCE_A, INSTANCE_B], record: [INSTANCE_A] },
    taskBoard: { cards: [{ assignee: INSTANCE_A, author: { agent: INSTANCE_A } }] },
  }) as Workspace;

describe('workspace_reidentify', () => {
  it('gives fresh ids and every reference follows them', () => {
    const before = richWorkspace();
    const after = workspace_reidentify(before);
    const [a, b] = after.nodes.map((node) => node.id);
    expect([after.id, a, b, after.edges[0].id, after.folders![0].id]).not.toContain(before.id);
    expect(new Set([after.id, a, b, after.edges[0].id, after.folders![0].id]).size).toBe(5);
    expect([a, b]).not.toContain(INSTANCE_A);
    expect(after.edges[0]).toMatchObject({ source: a, target: b });
    expect(after.folders![0]).toMatchObject({ links: [a, b], anchors: { [a]: { card: 'right' } } });
    expect(after.memory!.links).toEqual({ [a]: 'write', [b]: 'read' });
    expect(after.board).toEqual({ links: [a, b], record: [a] });
    expect(after.chats![0].messages).toEqual([{ id: 'mmmmmmmm-1', time: 1, from: a, name: 'A', text: 'oi' }]);
    expect(after.taskBoard).toEqual({ cards: [{ assignee: a, author: { agent: a } }] });
    expect(after.name).toBe('Loja');
  });

  it('leaves ids shorter than 8 characters, except the workspace id', () => {
    const short = { ...richWorkspace(), id: 'w1' };
    const after = workspace_reidentify(short);
    expect(after.chats![0].id).toBe('short');
    expect(after.id).not.toBe('w1');
    expect(after.id).toMatch(/^[0-9a-f-]{36}$/);
  });
});

describe('workspaceWithoutInstance', () => {
  it('drops the instance and every reference to it', () => {
    const after = workspaceWithoutInstance(richWorkspace(), INSTANCE_A);
    expect(after.nodes.map((node) => node.id)).toEqual([INSTANCE_B]);
    expect(after.edges).toEqual([]);
    expect(after.folders![0].links).toEqual([INSTANCE_B]);
    // The chat loses the member but keeps what it said.
    expect(after.chats![0].links).toEqual([]);
    expect(after.chats![0].messages).toEqual(richWorkspace().chats![0].messages);
    expect(after.memory!.links).toEqual({ [INSTANCE_B]: 'read' });
    expect(after.board).toEqual({ links: [INSTANCE_B], record: [] });
  });

  it('keeps board access without a record list that way', () => {
    const workspace = { ...richWorkspace(), board: { links: [INSTANCE_A] } };
    expect(workspaceWithoutInstance(workspace, INSTANCE_A).board).toEqual({ links: [] });
  });
});
