// What the canvas's node changes leave to store: a card's place and size once
// its drag or resize ended, the memory card's place, and the instances after
// any finished change of one.
import type { NodeChange } from '@xyflow/react';
import { cardOfNodeId, isCardNodeId, MEMORY_NODE_ID } from '../../core/model/cards';
import type { CardListName, Point, Size } from '../../core/model/types';
import type { CanvasNode } from './canvas_nodes';

// A change is finished when its drag or resize ended; a selection never is.
function finished(change: NodeChange<CanvasNode>): boolean {
  if (change.type === 'select') return false;
  if (change.type === 'position') return change.dragging === false;
  if (change.type === 'dimensions') return change.resizing === false;
  return true;
}

const changedId = (change: NodeChange<CanvasNode>) => ('id' in change ? change.id : change.item.id);

export interface CardPlaced {
  list: CardListName;
  id: string;
  position: Point;
  // Only for a resize of a kind that can be resized.
  size?: Size;
}

// `next`: the nodes with the changes applied; `resizable`: whether a list's cards take sizes.
export function finishedChanges(
  changes: NodeChange<CanvasNode>[],
  next: CanvasNode[],
  resizable: (list: CardListName) => boolean,
): { cards: CardPlaced[]; memory: Point | null; instances: boolean } {
  const done = changes.filter(finished);
  const cards = done.flatMap((change): CardPlaced[] => {
    const card = cardOfNodeId(changedId(change));
    const node = next.find((entry) => entry.id === changedId(change));
    if (!card || !node) return [];
    const size = change.type === 'dimensions' && change.dimensions && resizable(card.list) ? change.dimensions : undefined;
    return [{ ...card, position: node.position, ...(size ? { size } : {}) }];
  });
  const memoryMoved = done.some((change) => changedId(change) === MEMORY_NODE_ID);
  const memory = memoryMoved ? (next.find((node) => node.id === MEMORY_NODE_ID)?.position ?? null) : null;
  return { cards, memory, instances: done.some((change) => !isCardNodeId(changedId(change))) };
}
