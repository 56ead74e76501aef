// The end that the card panels share: what the card is for, the
// agent instances that may use it and the button that removes it.
import type { CardBase, CardListName, Workspace } from '../../core/model/types';
import { useAppStore } from '../app_context';
import { removeKindCard } from './card_registry';
import { CardAccessList } from './CardAccessList';
import { trimmed, useCardField } from './use_card_field';

interface Props {
  workspace: Workspace;
  card: CardBase;
  list: CardListName;
  placeholder: string;
  // Whether the description is stored without its surrounding blanks.
  trim?: boolean;
  accessTitle: string;
  accessNote: string;
  storeLinks: (links: string[]) => void;
  // The access check box's label and the text without instances, when they differ from the list's own.
  accessLabel?: (name: string) => string;
  accessEmpty?: string;
}

export function CardPanelEnd({
  workspace,
  card,
  list,
  placeholder,
  trim = false,
  accessTitle,
  accessNote,
  storeLinks,
  accessLabel,
  accessEmpty,
}: Props) {
  const store = useAppStore();
  const description = useCardField({ workspaceId: workspace.id, list, card }, 'description', { stored: trim ? trimmed : undefined });
  return (
    <>
      <label className="field">
        <span>Para que serve</span>
        <textarea
          aria-label="Descrição"
          rows={2}
          maxLength={500}
          placeholder={placeholder}
          value={description.value}
          onChange={(event) => description.edit(event.target.value)}
          onBlur={description.commit}
        />
      </label>
      <h3>{accessTitle}</h3>
      <CardAccessList
        workspace={workspace}
        card={card}
        note={accessNote}
        store={storeLinks}
        checkLabel={accessLabel}
        empty={accessEmpty}
      />
      <button type="button" className="btn-danger" onClick={() => removeKindCard(store, workspace.id, list, card.id)}>
        Remover card
      </button>
    </>
  );
}
