import { describe, expect, it } from 'vitest';
import { droppedOnNode, joined } from './connection';

describe('what a connection joins', () => {
  it.each([
    ['two instances', { source: 'i1', target: 'i2', sourceHandle: 'right', targetHandle: 'left' }, { kind: 'instances' }],
    [
      'a card drawn to an instance',
      { source: 'note:n1', target: 'i1', sourceHandle: 'bottom', targetHandle: 'top' },
      { kind: 'card', list: 'notes', cardId: 'n1', instanceId: 'i1', anchor: { card: 'bottom', node: 'top' } },
    ],
    [
      'an instance drawn to a card',
      { source: 'i1', target: 'folder:f1', sourceHandle: 'right', targetHandle: 'left' },
      { kind: 'card', list: 'folders', cardId: 'f1', instanceId: 'i1', anchor: { card: 'left', node: 'right' } },
    ],
    ['the memory card', { source: 'i1', target: 'memory', sourceHandle: 'left', targetHandle: null }, { kind: 'memory', instanceId: 'i1', anchor: { node: 'left' } }],
    ['two cards', { source: 'note:n1', target: 'database:d1' }, { kind: 'cards', source: 'note:n1', target: 'database:d1' }],
  ])('%s', (_name, connection, expected) => {
    expect(joined(connection)).toEqual(expected);
  });
});

describe('a link let go over a node', () => {
  const rect = { left: 100, top: 100, right: 500, bottom: 400 };
  const from = { node: 'i1', handle: 'right' };
  it.each([
    ['near its left border', { x: 110, y: 250 }, 'left'],
    ['near its right border', { x: 490, y: 250 }, 'right'],
    ['near its top', { x: 300, y: 105 }, 'top'],
    ['near its bottom', { x: 300, y: 395 }, 'bottom'],
    ['in its middle, closer to the top and bottom than the sides', { x: 300, y: 250 }, 'top'],
  ])('joins it %s', (_name, point, anchor) => {
    expect(droppedOnNode(from, { node: 'i2', rect }, point)).toEqual({ source: 'i1', sourceHandle: 'right', target: 'i2', targetHandle: anchor });
  });

  it('joins nothing over the empty canvas or over the node it started from', () => {
    expect(droppedOnNode(from, null, { x: 0, y: 0 })).toBeNull();
    expect(droppedOnNode(from, { node: 'i1', rect }, { x: 110, y: 250 })).toBeNull();
  });
});
