// "Card do quadro": one card's fields, its author, priority and assignee, the
// task sending, comments, history and deletion. Title and description are
// edited as every field is (held_field): another page's or an agent's change
// shows at once in a field the user has not typed in since it last showed a
// value; what is typed goes to the back end after a pause in typing, as the
// user leaves the field, before the modal closes, and no later than the
// autosave's bound, timed by its last key. Where two edits of one text meet,
// the later one stays, and only the page whose text gave way is told, once.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { authorName, boardDate, PRIORITIES } from '../../core/board/board_view';
import { boardTaskText } from '../../core/board/card_text';
import { isAgentAuthor, type BoardAction, type Card, type Priority } from '../../core/board/types';
import type { InstanceNode } from '../../core/model/types';
import { useEscape } from '../common/use_escape';
import { useFocusTrap } from '../common/use_focus_trap';
import { OptionPicker } from '../common/OptionPicker';
import { AgentMark } from './AgentMark';
import { CardComments } from './CardComments';
import { CardSendSection } from './CardSendSection';
import { isCommitEnter } from '../common/enter_commits';
import { useHeldField } from '../common/held_field';
import { showToast } from '../../core/notifications/toasts';
import { replacedMessage } from '../../core/state/replaced_marks';
import { usePage } from '../app_context';

const TITLE_MAX = 200;
const trimmed = { format: (value: string) => value, parse: (text: string) => text.trim() };

interface Props {
  card: Card;
  columnName: string;
  instances: InstanceNode[];
  act: (action: BoardAction) => Promise<boolean>;
  // Deletes the card; false when the back end refused.
  onDelete: () => Promise<boolean>;
  onClose: () => void;
}

// The card's title or description (`name`, as the page tells of it).
function useBoardText(card: Card, act: Props['act'], field: 'title' | 'description', name: string) {
  const { store } = usePage();
  return useHeldField({
    stored: { value: card[field], at: card.edited?.[field], replaced: card.replaced?.[field] },
    ...trimmed,
    writes: 'pause',
    // A title is never emptied.
    write: (edit) =>
      (field === 'description' || edit.value) &&
      act({ type: 'updateCard', card: card.id, patch: { [field]: edit.value }, at: edit.at, seen: { [field]: edit.from } }),
    yielded: () => showToast(store, replacedMessage([`${name} de “${card.title}”`]), 'warning'),
  });
}

export function CardModal({ card, columnName, instances, act, onDelete, onClose }: Props) {
  const dialog = useRef<HTMLDivElement>(null);
  const update = (patch: Extract<BoardAction, { type: 'updateCard' }>['patch']) => act({ type: 'updateCard', card: card.id, patch });
  const title = useBoardText(card, act, 'title', 'o título');
  const description = useBoardText(card, act, 'description', 'a descrição');
  const [confirmDelete, setConfirmDelete] = useState(false);
  useEffect(() => dialog.current?.focus(), []);
  useFocusTrap(dialog);

  const close = () => {
    title.commit();
    description.commit();
    onClose();
  };
  // Escape closes it wherever the keyboard is, as a button disabled while
  // sending drops the focus out of the dialog.
  useEscape(true, close);
  const remove = async () => {
    if (await onDelete()) onClose();
  };

  const assigned = instances.some((node) => node.id === card.assignee);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label="Card do quadro"
        tabIndex={-1}
        className="modal board-modal"
      >
        <header className="modal-header">
          <span className="eyebrow">{columnName}</span>
          <button type="button" className="icon-button" aria-label="Fechar" title="Fechar" onClick={close}>
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="board-modal-body">
          <label className="field">
            <span>Título</span>
            <input
              maxLength={TITLE_MAX}
              value={title.value}
              onChange={(event) => title.edit(event.target.value)}
              onBlur={() => (title.value.trim() ? title.commit() : title.drop())}
              onKeyDown={(event) => {
                if (isCommitEnter(event)) event.currentTarget.blur();
              }}
            />
          </label>
          <p className="board-created muted">
            Criado por{' '}
            {isAgentAuthor(card.author) && <AgentMark id={card.author.agent} instances={instances} title={authorName(card.author, instances)} size={16} />}
            <strong>{authorName(card.author, instances)}</strong> em {boardDate(card.created)}
          </p>
          <div className="board-modal-choices">
            <div className="field">
              <span className="label">Prioridade</span>
              <OptionPicker
                label="Prioridade"
                value={PRIORITIES.some((entry) => entry.value === card.priority) ? card.priority : 'medium'}
                options={PRIORITIES}
                onChange={(priority) => void update({ priority: priority as Priority })}
              />
            </div>
            <div className="field">
              <span className="label">Responsável</span>
              <OptionPicker
                label="Responsável"
                value={card.assignee}
                options={[
                  { value: '', label: 'Ninguém' },
                  ...instances.map((node) => ({ value: node.id, label: node.data.name })),
                  ...(card.assignee && !assigned ? [{ value: card.assignee, label: 'Instância removida' }] : []),
                ]}
                onChange={(assignee) => void update({ assignee })}
              />
            </div>
          </div>
          <label className="field">
            <span>Descrição</span>
            <textarea
              rows={6}
              placeholder="Detalhes, critérios de aceite, arquivos…"
              value={description.value}
              onChange={(event) => description.edit(event.target.value)}
              onBlur={description.commit}
            />
          </label>
          <CardSendSection card={card} instances={instances} taskText={() => boardTaskText(card, columnName, title.value, description.value)} />
          <CardComments card={card} instances={instances} act={act} />
          {card.history.length > 0 && (
            <section className="board-modal-section" aria-label="Histórico">
              <h3>Histórico</h3>
              <ol className="board-history">
                {[...card.history].reverse().map((move, index) => (
                  <li key={`${move.at}-${index}`}>
                    <strong>{authorName(move.author, instances)}</strong> moveu de {move.from || '?'} para {move.to}{' '}
                    <span className="muted">{boardDate(move.at)}</span>
                  </li>
                ))}
              </ol>
            </section>
          )}
        </div>
        <footer className="modal-actions">
          {confirmDelete ? (
            <>
              <button type="button" className="btn-secondary" onClick={() => setConfirmDelete(false)}>
                Cancelar
              </button>
              <button type="button" className="btn-danger" onClick={() => void remove()}>
                Apagar card
              </button>
            </>
          ) : (
            <button type="button" className="btn-secondary" onClick={() => setConfirmDelete(true)}>
              Apagar card
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}
