// Where a dragged card or column lands, as the index the back end's move
// expects: the place among the others once the dragged one has left its own.

import { columnCards, type Board } from './types';

// The drop position of a card in `column`: before `over` when the pointer is
// in its upper half, else after it; without a card under the pointer, the end
// of the column. Counts the dragged card where it still is.
export function cardDropPosition(board: Board, column: string, over: { card: string; upperHalf: boolean } | null): number {
  const cards = columnCards(board, column);
  if (!over) return cards.length;
  const at = cards.findIndex((card) => card.id === over.card);
  if (at < 0) return cards.length;
  return over.upperHalf ? at : at + 1;
}

// The index sent for dropping `card` at `position` of `column`, or null when it
// would stay where it is.
export function cardMoveIndex(board: Board, card: string, column: string, position: number): number | null {
  const current = columnCards(board, column).findIndex((entry) => entry.id === card);
  const index = current >= 0 && current < position ? position - 1 : position;
  return index === current ? null : index;
}

// The drop index of a column over the column at `over`: its own index in the
// left half, the next one in the right half.
export const columnDropIndex = (over: number, leftHalf: boolean): number => (leftHalf ? over : over + 1);

// The index sent for dropping `column` at `drop`, or null when it stays.
export function columnMoveIndex(board: Board, column: string, drop: number): number | null {
  const current = board.columns.findIndex((entry) => entry.id === column);
  if (current < 0) return null;
  const index = current < drop ? drop - 1 : drop;
  return index === current ? null : index;
}
