import { describe, expect, it } from 'vitest';
import { cardEdgeId, cardNodeId, cardOfNodeId, cardPlacement, edgeRef, isCardNodeId, memoryEdgeId, newCard, scheduleApiEdgeId } from './cards';
import type { CardListName, Workspace } from './types';

const base: Workspace = { id: 'w', name: 'w', cwd: '/projeto', instructions: '', nodes: [], edges: [] };
const at = (x: number) => ({ id: `n${x}`, type: 'terminal', dragHandle: '.terminal-drag', position: { x, y: 0 }, data: {} }) as never;
const card = (y: number, height?: number) => ({ id: `c${y}`, position: { x: 0, y }, links: [], ...(height ? { size: { width: 1, height } } : {}) });

describe('cardPlacement', () => {
  it.each<[string, Partial<Workspace>, CardListName, { x: number; y: number }]>([
    ['an empty workspace', {}, 'folders', { x: -330, y: 120 }],
    ['instances right of 0', { nodes: [at(70), at(780)] }, 'notes', { x: -330, y: 120 }],
    ['an instance left of 0', { nodes: [at(-100), at(70)] }, 'browsers', { x: -790, y: 120 }],
    ['a chat', {}, 'chats', { x: -470, y: 120 }],
    ['a log', {}, 'logs', { x: -610, y: 120 }],
    ['an API', {}, 'apis', { x: -690, y: 120 }],
    ['a memory card', { memory: { position: { x: 0, y: 200 }, workspace: '', project: '', links: {} } }, 'codes', { x: -330, y: 370 }],
    ['cards with and without a size', { notes: [card(100)] as never, logs: [card(300, 380)] as never }, 'dockers', { x: -330, y: 720 }],
  ])('below and left of what is there: %s', (_name, extra, list, expected) => {
    expect(cardPlacement({ ...base, ...extra }, list)).toEqual(expected);
  });
});

describe('newCard', () => {
  it('takes the workspace folder where the kind has one', () => {
    expect(newCard(base, 'logs')).toMatchObject({ cwd: '/projeto', source: 'command', notify: true, links: [] });
    expect(newCard(base, 'codes')).toMatchObject({ path: '/projeto' });
    expect(newCard(base, 'dockers')).toMatchObject({ cwd: '/projeto', write: false });
  });
});

describe('node and edge ids', () => {
  it.each<[CardListName, string]>([
    ['folders', 'folder:c1'],
    ['databases', 'database:c1'],
    ['browsers', 'browser:c1'],
    ['notes', 'note:c1'],
    ['chats', 'chat:c1'],
    ['apis', 'api:c1'],
    ['logs', 'log:c1'],
    ['schedules', 'schedule:c1'],
    ['dockers', 'docker:c1'],
    ['codes', 'code:c1'],
  ])('a card of %s is the node %s, read back to its list and id', (list, nodeId) => {
    expect(cardNodeId(list, 'c1')).toBe(nodeId);
    expect(cardOfNodeId(nodeId)).toEqual({ list, id: 'c1' });
    expect(isCardNodeId(nodeId)).toBe(true);
  });

  it.each([
    ['an instance id', '3f1c2a9e-0000-4000-8000-000000000001'],
    ['a name that merely begins like a prefix', 'notepad'],
  ])('%s is no card', (_name, nodeId) => {
    expect(cardOfNodeId(nodeId)).toBeNull();
    expect(isCardNodeId(nodeId)).toBe(false);
  });

  it('the memory card is a card without a list', () => {
    expect(isCardNodeId('memory')).toBe(true);
    expect(cardOfNodeId('memory')).toBeNull();
  });

  it.each([
    ['a card link', cardEdgeId('c1', 'i1'), { kind: 'card', cardId: 'c1', instanceId: 'i1' }],
    ['a memory link', memoryEdgeId('i1'), { kind: 'memory', instanceId: 'i1' }],
    ['a schedule to its API card', scheduleApiEdgeId('s1'), { kind: 'schedule-api', scheduleId: 's1' }],
    ['an instance link', 'l1', { kind: 'link', id: 'l1' }],
  ])('reads %s back from its edge id', (_name, id, ref) => {
    expect(edgeRef(id)).toEqual(ref);
  });

  it('writes the edge ids the canvas uses', () => {
    expect([cardEdgeId('c1', 'i1'), memoryEdgeId('i1'), scheduleApiEdgeId('s1')]).toEqual(['card-link:c1:i1', 'memory:i1', 'schedule-api:s1']);
  });
});
