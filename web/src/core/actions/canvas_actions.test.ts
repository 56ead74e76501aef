import { describe, expect, it } from 'vitest';
import type { InstanceNode, Workspace } from '../model/types';
import { createAppStore } from '../state/app_store';
import { instancesPlaced, raiseOnCanvas } from './canvas_actions';

const stored = (id: string): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 70, y: 100 },
  style: { width: 660, height: 430 },
  data: { name: id, tool: 'shell', role: 'Livre', instructions: '', cwd: '' },
  extra: 'kept',
});

describe('instances placed by the canvas', () => {
  it('takes positions and whole-pixel sizes and keeps everything else', () => {
    const [a, b] = instancesPlaced(
      [stored('a'), stored('b')],
      [
        { id: 'a', position: { x: 12.5, y: 40 }, width: 700.4, height: 455.6 },
        { id: 'b', position: { x: 5, y: 6 } },
      ],
    );
    expect(a).toMatchObject({ position: { x: 12.5, y: 40 }, style: { width: 700, height: 456 }, extra: 'kept' });
    expect(b).toMatchObject({ position: { x: 5, y: 6 }, style: { width: 660, height: 430 } });
  });

  it('leaves instances the canvas does not hold unchanged', () => {
    const node = stored('a');
    expect(instancesPlaced([node], [])[0]).toBe(node);
  });
});

describe('nodes brought forward', () => {
  const workspace = (stack?: string[]): Workspace => ({
    id: 'w1',
    name: 'w1',
    cwd: '',
    instructions: '',
    nodes: [stored('i-ana'), stored('i-bia')],
    edges: [],
    notes: [{ id: 'n-loja', position: { x: 0, y: 0 }, links: [], title: '', body: '' }],
    memory: { workspace: 'w1', project: 'p', position: { x: 0, y: 0 }, links: {} },
    ...(stack ? { stack } : {}),
  });
  const raised = (stack: string[] | undefined, nodeIds: string[]) => {
    const store = createAppStore({ version: 1, global: '', workspaces: [workspace(stack)] });
    const before = store.getState().workspaces[0];
    raiseOnCanvas(store, 'w1', nodeIds);
    const after = store.getState().workspaces[0];
    return after === before ? 'unchanged' : after.stack;
  };

  it.each([
    { name: 'an instance on top of an empty stack', stack: undefined, nodes: ['i-ana'], expected: ['i-ana'] },
    { name: 'a card by its record, over what came before', stack: ['i-ana'], nodes: ['note:n-loja'], expected: ['i-ana', 'n-loja'] },
    { name: 'a node already in the stack, moved to its top', stack: ['i-ana', 'memory', 'i-bia'], nodes: ['i-ana'], expected: ['memory', 'i-bia', 'i-ana'] },
    { name: 'records that are gone, dropped', stack: ['removed', 'i-bia'], nodes: ['i-ana'], expected: ['i-bia', 'i-ana'] },
    { name: 'the node already on top, as nothing to save', stack: ['i-bia', 'i-ana'], nodes: ['i-ana'], expected: 'unchanged' },
  ])('$name', ({ stack, nodes, expected }) => {
    expect(raised(stack, nodes)).toEqual(expected);
  });
});
