import { describe, expect, it } from 'vitest';
import { joined } from './connection';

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
