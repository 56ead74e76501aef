// Dragging cards and columns with the platform's drag and drop: the dragged
// item, where it would land, and the move sent on drop.
import { useState, type DragEvent } from 'react';
import { cardDropPosition, cardMoveIndex, columnDropIndex, columnMoveIndex } from '../../core/board/drag';
import type { Board, BoardAction } from '../../core/board/types';

interface Dragging {
  kind: 'card' | 'column';
  id: string;
}

// Where a dragged card would land; `card` and `before` name the card under the pointer.
interface CardTarget {
  column: string;
  position: number;
  card?: string;
  before?: boolean;
}

interface ColumnTarget {
  column: string;
  index: number;
}

const same = <T,>(a: T | null, b: T | null) => JSON.stringify(a) === JSON.stringify(b);

export function useBoardDrag(board: Board | undefined, act: (action: BoardAction) => Promise<boolean>) {
  const [dragging, setDragging] = useState<Dragging | null>(null);
  const [cardTarget, setCardTarget] = useState<CardTarget | null>(null);
  const [columnTarget, setColumnTarget] = useState<ColumnTarget | null>(null);
  const aimCard = (target: CardTarget) => setCardTarget((current) => (same(current, target) ? current : target));
  const aimColumn = (target: ColumnTarget) => setColumnTarget((current) => (same(current, target) ? current : target));

  const end = () => {
    setDragging(null);
    setCardTarget(null);
    setColumnTarget(null);
  };

  const start = (kind: Dragging['kind'], id: string) => (event: DragEvent) => {
    event.stopPropagation();
    event.dataTransfer.setData('text/plain', id);
    event.dataTransfer.effectAllowed = 'move';
    setDragging({ kind, id });
  };

  const accept = (event: DragEvent) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
  };

  // Over a card: before it in its upper half, after it in the lower one.
  const overCard = (column: string, card: string) => (event: DragEvent<HTMLElement>) => {
    if (!board || dragging?.kind !== 'card') return;
    accept(event);
    event.stopPropagation();
    const box = event.currentTarget.getBoundingClientRect();
    const upperHalf = event.clientY < box.top + box.height / 2;
    aimCard({ column, card, before: upperHalf, position: cardDropPosition(board, column, { card, upperHalf }) });
  };

  // Over a column: a card goes to its end; a column before it in its left
  // half, after it in the right one.
  const overColumn = (column: string, index: number) => (event: DragEvent<HTMLElement>) => {
    if (!board || !dragging) return;
    accept(event);
    if (dragging.kind === 'card') return aimCard({ column, position: cardDropPosition(board, column, null) });
    const box = event.currentTarget.getBoundingClientRect();
    aimColumn({ column, index: columnDropIndex(index, event.clientX < box.left + box.width / 2) });
  };

  const drop = (event: DragEvent) => {
    event.preventDefault();
    if (board && dragging?.kind === 'card' && cardTarget) {
      const index = cardMoveIndex(board, dragging.id, cardTarget.column, cardTarget.position);
      if (index !== null) void act({ type: 'moveCard', card: dragging.id, column: cardTarget.column, index });
    } else if (board && dragging?.kind === 'column' && columnTarget) {
      const index = columnMoveIndex(board, dragging.id, columnTarget.index);
      if (index !== null) void act({ type: 'moveColumn', column: dragging.id, index });
    }
    end();
  };

  // The classes of a card and a column while something is dragged.
  const cardClass = (card: string) =>
    dragging?.kind === 'card' && dragging.id === card
      ? ' dragging'
      : cardTarget?.card === card
        ? cardTarget.before
          ? ' drop-before'
          : ' drop-after'
        : '';
  const columnClass = (column: string) => {
    if (dragging?.kind === 'card') return cardTarget?.column === column ? ' card-drop' : '';
    if (dragging?.kind !== 'column') return '';
    return columnTarget?.column === column ? ' column-drop' : dragging.id === column ? ' dragging' : '';
  };

  return { start, end, overCard, overColumn, drop, cardClass, columnClass };
}

export type BoardDrag = ReturnType<typeof useBoardDrag>;
