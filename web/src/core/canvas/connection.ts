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
