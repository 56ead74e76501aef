import { describe, expect, it } from 'vitest';
import type { InstanceNode } from '../model/types';
import { instancesPlaced } from './canvas_actions';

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
