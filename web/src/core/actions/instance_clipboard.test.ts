import { describe, expect, it } from 'vitest';
import type { InstanceNode, Workspace } from '../model/types';
import { copyName, pastedInstance } from './instance_clipboard';

const node = (id: string, name: string, x: number, y: number): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x, y },
  style: { width: 660, height: 430 },
  data: { name, tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '/srv' },
});

const workspace = (id: string, nodes: InstanceNode[]): Workspace => ({ id, name: id, cwd: '', instructions: '', nodes, edges: [] });

describe('copy names', () => {
  it.each([
    ['Dev', ['Dev'], 'Dev 2'],
    ['Dev 3', ['Dev', 'Dev 2', 'Dev 3'], 'Dev 4'],
    ['Dev 3', ['Dev', 'Dev 2', 'Dev 3', ' Dev 4 '], 'Dev 5'],
    ['42', ['42'], '42 2'],
  ])('%s among %j is %s', (name, taken, expected) => {
    expect(copyName(name, taken)).toBe(expected);
  });
});

describe('pasting an instance', () => {
  const source = node('a', 'Dev 3', 100, 100);
  const own = workspace('w1', [node('x', 'Dev', 0, 0), node('y', 'Dev 2', 0, 0), source]);

  it('pasted twice into its own workspace yields Dev 4 and then Dev 5 one step further', () => {
    const first = pastedInstance({ workspaceId: 'w1', node: source }, own, 'c1');
    expect(first).toMatchObject({ id: 'c1', position: { x: 140, y: 140 }, data: { name: 'Dev 4' } });
    const second = pastedInstance({ workspaceId: 'w1', node: source }, { ...own, nodes: [...own.nodes, first] }, 'c2');
    expect(second).toMatchObject({ position: { x: 180, y: 180 }, data: { name: 'Dev 5' } });
  });

  it('keeps the name in another workspace and copies the data, not the reference', () => {
    const copy = pastedInstance({ workspaceId: 'w1', node: source }, workspace('w2', []), 'c3');
    expect(copy.data).toEqual(source.data);
    expect(copy.data).not.toBe(source.data);
    expect(copy.style).toEqual(source.style);
  });
});
