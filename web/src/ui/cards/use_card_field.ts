// A text field of a card's panel or node (see useStoredEdit): what was typed
// goes as a change of the card's field from what the field showed.
import { changeCardFrom } from '../../core/actions/edits_from_seen';
import { cardsOf } from '../../core/model/cards';
import type { CardBase, CardListName } from '../../core/model/types';
import type { AppState } from '../../core/state/app_store';
import { usePage } from '../app_context';
import { useStoredEdit } from '../common/stored_edit';
import { useStoredField } from '../common/stored_field';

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
}

export const trimmed = (text: string): unknown => text.trim();

// The text a card's field holds in the store now.
function storedText(state: AppState, { workspaceId, list, card }: CardTarget, field: string): string {
  const workspace = state.workspaces.find((entry) => entry.id === workspaceId);
  const value = workspace && (cardsOf(workspace, list).find((entry) => entry.id === card.id)?.[field] as unknown);
  return value === undefined || value === null ? '' : String(value);
}

// The stored text of a card's field, as a field edited in place shows it.
export const useCardText = (target: CardTarget, field: string) => useStoredField((state) => storedText(state, target, field));

export function useCardField(target: CardTarget, field: string, { stored = (text) => text, apply }: FieldWrite = {}) {
  const page = usePage();
  const { workspaceId, list, card } = target;
  // Nothing is sent when the user gave back what they saw.
  return useStoredEdit(
    (state) => storedText(state, target, field),
    (edit) => void changeCardFrom(page, workspaceId, list, card.id, { [field]: stored(edit.value) }, { [field]: stored(edit.seen) }, apply),
  );
}

export type CardField = ReturnType<typeof useCardField>;
