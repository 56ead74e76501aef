import { describe, expect, it } from 'vitest';
import { defaultForm } from '../instance/instance_form';
import { oneWorkspaceStore } from '../testing/one_workspace_store';
import { createInstance } from './instance_actions';

describe('createInstance', () => {
  it('places the new instance on the grid and asks the canvas to bring it into view', () => {
    const store = oneWorkspaceStore([], {
      a: { name: 'A', tool: 'shell', role: 'Livre', instructions: '', cwd: '' },
      b: { name: 'B', tool: 'shell', role: 'Livre', instructions: '', cwd: '' },
    });
    const node = createInstance(store, 'w1', { ...defaultForm(), name: 'Revisor' })!;
    expect(node.position).toEqual({ x: 70, y: 580 });
    expect(store.getState().focusRequest).toEqual({ id: node.id, soft: true, reveal: true, request: 1 });
  });
});
