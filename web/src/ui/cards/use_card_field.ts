// A text field of a card's panel or node, edited as every field is
// (held_field): written as a change of the card's field after a pause in
// typing, timed by its last key (a card's live view, a browser's page or a
// log's command, follows the field once the user pauses, not at each key),
// or at each key where the card shows nothing but the text (a note).
import { changeCardFrom } from '../../core/actions/edits_from_seen';
import { cardsOf } from '../../core/model/cards';
import type { CardBase, CardListName } from '../../core/model/types';
import type { AppState } from '../../core/state/app_store';
import { useApp, usePage } from '../app_context';
import { useHeldField, type HeldInput } from '../common/held_field';

interface CardTarget {
  workspaceId: string;
  list: CardListName;
  card: CardBase;
}

// How a field's typed text is written.
export interface FieldWrite {
  // The stored value the text makes (the text as typed by default).
  stored?: (text: string) => unknown;
  // Writes the changed fields, for a card kind that writes its changes its own way.
  apply?: (patch: Record<string, unknown>) => void;
  // Written at each key, for a card that shows nothing but the text.
  perKey?: boolean;
}

export const trimmed = (text: string): unknown => text.trim();

// A card's field as the store holds it now.
function storedValue(state: AppState, { workspaceId, list, card }: CardTarget, field: string): unknown {
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  return workspace && (cardsOf(workspace, list).find((entry) => entry.id === card.id)?.[field] as unknown);
}

const shownText = (value: unknown): string => (value === undefined || value === null ? '' : String(value));

export function useCardField(target: CardTarget, field: string, { stored = (text) => text, apply, perKey = false }: FieldWrite = {}) {
  const page = usePage();
  const { workspaceId, list, card } = target;
  const value = useApp((state) => storedValue(state, target, field));
  const path = ['workspaces', workspaceId, list, card.id, field];
  return useHeldField<unknown>({
    stored: { value, at: perKey ? undefined : page.editedAt(path) },
    ...(!perKey && { path, yielded: () => page.gaveWay([path]) }),
    format: shownText,
    parse: stored,
    writes: perKey ? 'key' : 'pause',
    write: (edit) => changeCardFrom(page, workspaceId, list, card.id, { [field]: edit }, apply),
  });
}

export type CardField = HeldInput;
