import { describe, expect, it } from 'vitest';
import { clampMenu } from './WorkspaceMenu';

describe('clampMenu', () => {
  it.each([
    ['inside the window', 300, 200, { left: 300, top: 200 }],
    ['at the bottom right corner', 1280, 800, { left: 1030, top: 530 }],
    ['past the top left corner', -20, 2, { left: 8, top: 8 }],
  ])('keeps a menu opened %s within the window', (_name, x, y, expected) => {
    expect(clampMenu(x, y, 1280, 800)).toEqual(expected);
  });
});
