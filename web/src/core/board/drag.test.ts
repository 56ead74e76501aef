import { describe, expect, it } from 'vitest';
import { testBoard } from '../testing/board_fixture';
import { cardDropPosition, cardMoveIndex, columnDropIndex, columnMoveIndex } from './drag';

const board = testBoard({ todo: ['a', 'b', 'c'], doing: ['x', 'y'], done: [] });

describe('cardDropPosition', () => {
  it.each([
    ['upper half of a card: before it', 'todo', { card: 'b', upperHalf: true }, 1],
    ['lower half of a card: after it', 'todo', { card: 'b', upperHalf: false }, 2],
    ['lower half of the last card: the end', 'doing', { card: 'y', upperHalf: false }, 2],
    ['empty part of a column: its end', 'todo', null, 3],
    ['an empty column', 'done', null, 0],
  ] as const)('%s', (_name, column, over, expected) => {
    expect(cardDropPosition(board, column, over)).toBe(expected);
  });
});

describe('cardMoveIndex', () => {
  it.each([
    ['first card just before the third of its column: its place once it left', 'a', 'todo', 2, 1],
    ['first card to the end of its column', 'a', 'todo', 3, 2],
    ['last card to the top of its column', 'c', 'todo', 0, 0],
    ['a card into another column keeps the position', 'a', 'doing', 1, 1],
    ['a card into an empty column', 'x', 'done', 0, 0],
  ])('%s', (_name, card, column, position, expected) => {
    expect(cardMoveIndex(board, card, column, position)).toBe(expected);
  });

  it.each([
    ['just before itself', 'b', 1],
    ['just after itself', 'b', 2],
    ['the last card at the end of its column', 'c', 3],
  ])('a card dropped on its own place sends nothing: %s', (_name, card, position) => {
    expect(cardMoveIndex(board, card, 'todo', position)).toBeNull();
  });
});

describe('columns', () => {
  it.each([
    ['left half: its own index', 1, true, 1],
    ['right half: the next index', 1, false, 2],
  ])('drop index over a column, %s', (_name, over, leftHalf, expected) => {
    expect(columnDropIndex(over, leftHalf)).toBe(expected);
  });

  it.each([
    ['first column after the last', 'todo', 3, 2],
    ['last column to the front', 'done', 0, 0],
    ['first column after the second', 'todo', 2, 1],
    ['dropped just before itself', 'doing', 1, null],
    ['dropped just after itself', 'doing', 2, null],
    ['a column that is gone', 'gone', 0, null],
  ])('%s', (_name, column, drop, expected) => {
    expect(columnMoveIndex(board, column, drop)).toBe(expected);
  });
});
