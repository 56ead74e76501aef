// A text field of a card's panel or node, committed when it loses focus or
// on Enter: it shows the stored value and follows it until the user types,
// and what was typed goes as a change from what the field showed.
import { changeCardFrom } from '../../core/actions/edits_from_seen';
import type { CardBase, CardListName } from '../../core/model/types';
import { usePage } from '../app_context';
import { useStoredField } from '../common/stored_field';

interface CardTarget {
  workspaceId: string;
  list: CardListName;
  card: CardBase;
}

const asIs = (text: string): unknown => text;
export const trimmed = (text: string): unknown => text.trim();

export function useCardField({ workspaceId, list, card }: CardTarget, field: string) {
  const page = usePage();
  const stored = (card as unknown as Record<string, unknown>)[field];
  const text = useStoredField(stored === undefined || stored === null ? '' : String(stored));
  return {
    value: text.value,
    edit: text.edit,
    // Drops what was typed (a value chosen otherwise replaces it).
    drop: () => void text.take(),
    // Sends what was typed, as `stored` makes it a stored value (through
    // `apply` when the card's kind writes its changes its own way); gives
    // back what was written (nothing when the user gave back what they saw).
    commit(stored: (text: string) => unknown = asIs, apply?: (patch: Record<string, unknown>) => void): Record<string, unknown> {
      const edit = text.take();
      if (!edit) return {};
      return changeCardFrom(page, workspaceId, list, card.id, { [field]: stored(edit.value) }, { [field]: stored(edit.seen) }, apply);
    },
  };
}

export type CardField = ReturnType<typeof useCardField>;
