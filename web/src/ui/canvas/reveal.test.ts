import { describe, expect, it } from 'vitest';
import { revealViewport } from './reveal';

// A 1,300 × 600 canvas whose top 85 pixels lie under the heading.
const area = { x: 0, y: 85, width: 1300, height: 515 };
const node = (x: number, y: number) => ({ x, y, width: 660, height: 430 });

describe('revealing a node', () => {
  it.each([
    { name: 'in view: nothing moves', viewport: { x: 0, y: 0, zoom: 1 }, at: node(70, 100), expected: null },
    { name: 'in view zoomed out: nothing moves', viewport: { x: 0, y: 0, zoom: 0.5 }, at: node(780, 580), expected: null },
    {
      name: 'below the view: centred at the same zoom',
      viewport: { x: 0, y: 0, zoom: 1 },
      at: node(70, 580),
      expected: { x: 650 - 400, y: 342.5 - 795, zoom: 1 },
    },
    {
      name: 'under the heading: centred in the part below it',
      viewport: { x: 0, y: -40, zoom: 0.5 },
      at: node(70, 100),
      expected: { x: 650 - 200, y: 342.5 - 157.5, zoom: 0.5 },
    },
    {
      name: 'too large at this zoom: zoomed out until it fits',
      viewport: { x: 0, y: 0, zoom: 1.5 },
      at: node(780, 100),
      expected: { x: 650 - 1110 * (467 / 430), y: 342.5 - 315 * (467 / 430), zoom: 467 / 430 },
    },
    {
      name: 'not below the smallest zoom',
      viewport: { x: 0, y: 0, zoom: 1 },
      at: { x: 0, y: 2000, width: 5000, height: 3000 },
      expected: { x: 650 - 2500 * 0.3, y: 342.5 - 3500 * 0.3, zoom: 0.3 },
    },
  ])('$name', ({ viewport, at, expected }) => {
    const next = revealViewport(viewport, at, area, 0.3);
    if (!expected) return expect(next).toBeNull();
    expect(next!.zoom).toBeCloseTo(expected.zoom);
    expect(next!.x).toBeCloseTo(expected.x);
    expect(next!.y).toBeCloseTo(expected.y);
  });
});
