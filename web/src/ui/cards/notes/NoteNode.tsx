// A sticky note on the canvas: a colour strip to drag it by, with the colour
// choices and the remove button, a title and free text, edited as every field
// is (held_field): another page's change shows at once, the caret kept in
// place, and each key is written as it is typed.
import { NodeResizer, type NodeProps } from '@xyflow/react';
import { Trash2 } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { changeCard } from '../../../core/actions/card_actions';
import { NOTE_COLORS, type NoteColor } from '../../../core/constants';
import { NOTE_COLOR_NAMES, NOTE_MIN_SIZE, NOTE_TITLE_MAX, noteColor, noteTilt } from '../../../core/model/notes';
import type { NoteCard } from '../../../core/model/types';
import { usePage } from '../../app_context';
import { isCommitEnter } from '../../common/enter_commits';
import { useKeptCaret } from '../../common/kept_caret';
import { removeKindCard, type CardFlowNode } from '../card_registry';
import { useCardField } from '../use_card_field';
import { useRemeasure } from '../use_remeasure';

// Fields take the pointer and the wheel from the canvas.
const FIELD = 'nodrag nopan nowheel';

export function NoteNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const page = usePage();
  const note = data.card as NoteCard;
  const { workspaceId } = data;
  // The node id holds the card id, so another card is another node with its own fields.
  const target = { workspaceId, list: 'notes' as const, card: note };
  const title = useCardField(target, 'title', { perKey: true });
  const body = useCardField(target, 'body', { perKey: true });
  const [armed, setArmed] = useState(false);
  const titleField = useRef<HTMLInputElement>(null);
  const text = useRef<HTMLTextAreaElement>(null);
  const keepTitleCaret = useKeptCaret(titleField, title.value);
  const keepTextCaret = useKeptCaret(text, body.value);
  useRemeasure(id, data);

  useEffect(() => {
    if (!selected) setArmed(false);
  }, [selected]);

  const color = noteColor(note);
  const label = title.value.trim() ? `Nota ${title.value}` : 'Nota sem título';
  const remove = () => {
    if (armed || (!title.value.trim() && !body.value.trim())) removeKindCard(page.store, workspaceId, 'notes', note.id);
    else setArmed(true);
  };
  const choose = (choice: NoteColor) => {
    changeCard(page.store, workspaceId, 'notes', note.id, { color: choice });
  };

  return (
    <>
      <NodeResizer isVisible={selected} minWidth={NOTE_MIN_SIZE.width} minHeight={NOTE_MIN_SIZE.height} color="var(--accent)" />
      <div
        className={`note-card paper-${color}${selected ? ' selected' : ''}`}
        style={{ '--note-tilt': `${noteTilt(note.id)}deg` } as CSSProperties}
        role="group"
        aria-label={label}
      >
        <div className="note-strip">
          <div className="note-colors nodrag" role="radiogroup" aria-label="Cor da nota">
            {NOTE_COLORS.map((choice) => (
              <button
                key={choice}
                type="button"
                role="radio"
                aria-checked={choice === color}
                aria-label={NOTE_COLOR_NAMES[choice]}
                title={NOTE_COLOR_NAMES[choice]}
                className={`note-color paper-${choice}`}
                onClick={() => choose(choice)}
              />
            ))}
          </div>
          <button
            type="button"
            className={`note-remove nodrag${armed ? ' armed' : ''}`}
            aria-label={armed ? 'Confirmar remoção da nota' : 'Remover nota'}
            title={armed ? 'Clique de novo para remover' : 'Remover nota'}
            onClick={remove}
          >
            {armed ? 'Remover?' : <Trash2 size={13} aria-hidden />}
          </button>
        </div>
        <input
          ref={titleField}
          className={`note-title ${FIELD}`}
          aria-label="Título da nota"
          placeholder="Título"
          maxLength={NOTE_TITLE_MAX}
          value={title.value}
          onChange={(event) => {
            keepTitleCaret(event);
            title.edit(event.target.value);
          }}
          onSelect={keepTitleCaret}
          onKeyDown={(event) => {
            if (!isCommitEnter(event)) return;
            event.preventDefault();
            text.current?.focus();
          }}
          onBlur={title.commit}
        />
        <textarea
          ref={text}
          className={`note-body ${FIELD}`}
          aria-label="Texto da nota"
          placeholder="Escreva aqui…"
          value={body.value}
          onChange={(event) => {
            keepTextCaret(event);
            body.edit(event.target.value);
          }}
          onSelect={keepTextCaret}
          onBlur={body.commit}
        />
      </div>
    </>
  );
}
