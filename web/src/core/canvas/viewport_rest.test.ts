import { describe, expect, it } from 'vitest';
import { viewportAtRest } from './viewport_rest';

describe('viewportAtRest', () => {
  it.each([
    ['a fractional offset goes to the nearest pixel', { x: 10.4, y: -3.6, zoom: 0.8 }, 1, { x: 10, y: -4, zoom: 0.8 }],
    ['on a double-density screen, to the nearest half pixel', { x: 10.3, y: 7.76, zoom: 1 }, 2, { x: 10.5, y: 8, zoom: 1 }],
    ['a whole offset stays', { x: 12, y: 30, zoom: 1.25 }, 1, { x: 12, y: 30, zoom: 1.25 }],
  ])('%s', (_, viewport, ratio, rest) => expect(viewportAtRest(viewport, ratio)).toEqual(rest));
});
