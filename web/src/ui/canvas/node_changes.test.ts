import type { NodeChange } from '@xyflow/react';
import { describe, expect, it } from 'vitest';
import type { CanvasNode } from './canvas_nodes';
import { finishedChanges } from './node_changes';

const node = (id: string, x: number): CanvasNode => ({ id, position: { x, y: 5 }, data: {} }) as CanvasNode;
const NEXT = [node('i1', 10), node('memory', 40), node('note:n1', 20), node('log:l1', 30)];
// Notes take sizes; logs here do not.
const resizable = (list: string) => list === 'notes';

describe('finishedChanges', () => {
  it.each<[string, NodeChange<CanvasNode>[], ReturnType<typeof finishedChanges>]>([
    ['a card dragged: nothing while dragging', [{ type: 'position', id: 'note:n1', dragging: true, position: { x: 20, y: 5 } }], { cards: [], memory: null, instances: false }],
    [
      'a card dragged: its place when the drag ends',
      [{ type: 'position', id: 'note:n1', dragging: false, position: { x: 20, y: 5 } }],
      { cards: [{ list: 'notes', id: 'n1', position: { x: 20, y: 5 } }], memory: null, instances: false },
    ],
    [
      'a card resized: size and place when the resize ends',
      [{ type: 'dimensions', id: 'note:n1', resizing: false, dimensions: { width: 300, height: 200 } }],
      { cards: [{ list: 'notes', id: 'n1', position: { x: 20, y: 5 }, size: { width: 300, height: 200 } }], memory: null, instances: false },
    ],
    [
      'a kind that takes no size: its place only',
      [{ type: 'dimensions', id: 'log:l1', resizing: false, dimensions: { width: 300, height: 200 } }],
      { cards: [{ list: 'logs', id: 'l1', position: { x: 30, y: 5 } }], memory: null, instances: false },
    ],
    ['a card measured by the canvas: nothing', [{ type: 'dimensions', id: 'note:n1', dimensions: { width: 240, height: 230 } }], { cards: [], memory: null, instances: false }],
    ['a selection: nothing', [{ type: 'select', id: 'note:n1', selected: true }], { cards: [], memory: null, instances: false }],
    ['the memory card dragged: its place', [{ type: 'position', id: 'memory', dragging: false, position: { x: 40, y: 5 } }], { cards: [], memory: { x: 40, y: 5 }, instances: false }],
    ['an instance dragged: the instances', [{ type: 'position', id: 'i1', dragging: false, position: { x: 10, y: 5 } }], { cards: [], memory: null, instances: true }],
  ])('%s', (_name, changes, expected) => {
    expect(finishedChanges(changes, NEXT, resizable)).toEqual(expected);
  });
});
