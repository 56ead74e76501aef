// The end that the card panels share: what the card is for, the
// agent instances that may use it and the button that removes it.
import type { CardBase, CardListName, Workspace } from '../../core/model/types';
import { useAppStore } from '../app_context';
import { removeKindCard } from './card_registry';
import { CardAccessList } from './CardAccessList';

interface Props {
  workspace: Workspace;
  card: CardBase;
  list: CardListName;
  // The description being typed, and where it goes: as typed, and on leaving the field.
  description: string;
  placeholder: string;
  type: (description: string) => void;
  commit: () => void;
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
  description,
  placeholder,
  type,
  commit,
  accessTitle,
  accessNote,
  storeLinks,
  accessLabel,
  accessEmpty,
}: Props) {
  const store = useAppStore();
  return (
    <>
      <label className="field">
        <span>Para que serve</span>
        <textarea
          aria-label="Descrição"
          rows={2}
          maxLength={500}
          placeholder={placeholder}
          value={description}
          onChange={(event) => type(event.target.value)}
          onBlur={commit}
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
