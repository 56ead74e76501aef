// What a connection drawn on the canvas joins: two instances, two cards, or a
// card and an instance with the handles used on each.
import { cardOfNodeId, isCardNodeId, MEMORY_NODE_ID } from '../model/cards';
import type { CardAnchor, CardListName } from '../model/types';

export interface DrawnConnection {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

export type Joined =
  | { kind: 'instances' }
  | { kind: 'cards'; source: string; target: string }
  | { kind: 'memory'; instanceId: string; anchor: CardAnchor }
  | { kind: 'card'; list: CardListName; cardId: string; instanceId: string; anchor: CardAnchor };

// Handles join in either direction; the card's end gives the card's anchor.
export function joined({ source, target, sourceHandle, targetHandle }: DrawnConnection): Joined {
  const sourceCard = isCardNodeId(source);
  const targetCard = isCardNodeId(target);
  if (!sourceCard && !targetCard) return { kind: 'instances' };
  if (sourceCard && targetCard) return { kind: 'cards', source, target };
  const [card, cardHandle, instanceId, nodeHandle] = sourceCard
    ? [source, sourceHandle, target, targetHandle]
    : [target, targetHandle, source, sourceHandle];
  const anchor: CardAnchor = { ...(cardHandle ? { card: cardHandle } : {}), ...(nodeHandle ? { node: nodeHandle } : {}) };
  if (card === MEMORY_NODE_ID) return { kind: 'memory', instanceId, anchor };
  const { list, id } = cardOfNodeId(card)!;
  return { kind: 'card', list, cardId: id, instanceId, anchor };
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The anchor of a node nearest a point dropped on it: the side of its border
// closest to the point (ties go to left and right before top and bottom).
export function nearestAnchor(node: Rect, point: { x: number; y: number }): 'left' | 'right' | 'top' | 'bottom' {
  const distances = [
    ['left', point.x - node.left],
    ['right', node.right - point.x],
    ['top', point.y - node.top],
    ['bottom', node.bottom - point.y],
  ] as const;
  return distances.reduce((best, next) => (next[1] < best[1] ? next : best))[0];
}

// A link drawn from `source` and let go over another node: that node joins it
// at its anchor nearest the pointer. Let go over nothing, or over the node it
// started from, it joins nothing.
export function droppedOnNode(
  source: { node: string; handle: string | null },
  target: { node: string; rect: Rect } | null,
  point: { x: number; y: number },
): Required<DrawnConnection> | null {
  if (!target || target.node === source.node) return null;
  return { source: source.node, sourceHandle: source.handle, target: target.node, targetHandle: nearestAnchor(target.rect, point) };
}
