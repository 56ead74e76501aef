// A card kind for tests to register: a node view that draws nothing and a
// catalogue entry named after the list, with the given overrides.
import { StickyNote } from 'lucide-react';
import type { CardListName } from '../../core/model/types';
import type { CardKindView } from '../cards/card_registry';

export const testCardKind = (list: CardListName, overrides: Partial<CardKindView> = {}): CardKindView => ({
  list,
  node: () => null,
  catalogue: { name: list, category: 'Projeto', color: '#aaaaaa', tags: [], description: `${list} no workspace.`, icon: StickyNote },
  menuItem: `+ ${list}`,
  ...overrides,
});
