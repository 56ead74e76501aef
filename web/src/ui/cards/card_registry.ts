// The card kinds the canvas draws. Each kind registers what is its own: the
// node view, its side panel, the class and label of its edges, its size rules,
// its catalogue entry and "Plugins" menu item, what the back end stops as a
// card goes, and the search group it feeds. A list no kind registered stays in
// the workspace record untouched and is not drawn.
import type { Node, NodeProps } from '@xyflow/react';
import type { LucideIcon } from 'lucide-react';
import type { ComponentType } from 'react';
import { removeCard, type CardStop } from '../../core/actions/card_actions';
import type { AppStore } from '../../core/state/app_store';
import type { CardBase, CardListName, Size, Workspace } from '../../core/model/types';
import type { SearchKind } from '../../core/search/search';

// What the canvas hands a card's node view.
export interface CardNodeData extends Record<string, unknown> {
  card: CardBase;
  workspaceId: string;
  list: CardListName;
  // How many of the card's links are instances of this workspace.
  linked: number;
}

export type CardFlowNode = Node<CardNodeData>;

export interface CatalogueEntry {
  name: string;
  category: string;
  color: string;
  tags: readonly string[];
  description: string;
  icon: LucideIcon;
}

export type CardPanel = ComponentType<{ workspace: Workspace; card: CardBase }>;

export interface CardKindView {
  list: CardListName;
  node: ComponentType<NodeProps<CardFlowNode>>;
  // Opens when the card or one of its edges is clicked; a kind without one opens nothing.
  panel?: CardPanel;
  // A kind without edges takes no links.
  edge?: { className: string; label: (card: CardBase) => string };
  // The size of a card that stores none, and the smallest it can be resized
  // to; a kind without it is not resizable.
  size?: { initial: Size; min: Size };
  // The element of the node by which it is dragged; the whole node without one.
  dragHandle?: string;
  catalogue: CatalogueEntry;
  menuItem: string;
  onRemove?: CardStop;
  search?: SearchKind;
}

const kinds = new Map<CardListName, CardKindView>();
let version = 0;

// Gives back the unregistration (for tests).
export function registerCardKind(kind: CardKindView): () => void {
  kinds.set(kind.list, kind);
  version++;
  return () => {
    if (kinds.get(kind.list) !== kind) return;
    kinds.delete(kind.list);
    version++;
  };
}

export const cardView = (list: CardListName): CardKindView | undefined => kinds.get(list);

export const registeredCardKinds = (): CardKindView[] => [...kinds.values()];

// A card removed from its node or its panel, stopping what its kind runs for it.
export function removeKindCard(store: AppStore, workspaceId: string, list: CardListName, id: string): void {
  removeCard(store, workspaceId, list, id, kinds.get(list)?.onRemove);
}

// Changes whenever a kind comes or goes, so that what is built from the kinds follows.
export const registryVersion = () => version;

// The catalogue's order of entries, and the "Plugins" menu's order of items.
export const CATALOGUE_ORDER: readonly string[] = [
  'Browser',
  'AI Memory',
  'Arquivos',
  'Notas',
  'Chat',
  'Bancos de dados',
  'API',
  'Logs',
  'Docker',
  'Código',
  'Agendamentos',
  'Git',
];

export const MENU_ORDER: readonly CardListName[] = [
  'folders',
  'databases',
  'browsers',
  'notes',
  'chats',
  'apis',
  'logs',
  'dockers',
  'codes',
  'schedules',
];
