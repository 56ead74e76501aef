// "Comentários": the card's comments as Markdown, without an agent's outcome
// marker, and the field for a new one (Ctrl+Enter or Cmd+Enter sends it).
import { useState } from 'react';
import { authorName, boardDate } from '../../core/board/board_view';
import { commentShown } from '../../core/board/card_text';
import type { BoardAction, Card } from '../../core/board/types';
import type { InstanceNode } from '../../core/model/types';
import { MarkdownText } from '../agent/MarkdownText';
import { isCommitEnter } from '../common/enter_commits';

interface Props {
  card: Card;
  instances: InstanceNode[];
  act: (action: BoardAction) => Promise<boolean>;
}

export function CardComments({ card, instances, act }: Props) {
  const [text, setText] = useState('');
  const comment = async () => {
    const trimmed = text.trim();
    if (trimmed && (await act({ type: 'comment', card: card.id, text: trimmed }))) setText('');
  };
  return (
    <section className="board-modal-section" aria-label="Comentários">
      <h3>Comentários</h3>
      {card.comments.length === 0 ? (
        <p className="muted">Nenhum comentário ainda.</p>
      ) : (
        <ol className="board-comments-list">
          {card.comments.map((entry) => (
            <li key={entry.id} className="board-comment">
              <span className="board-comment-head">
                <strong>{authorName(entry.author, instances)}</strong>
                <span className="muted">{boardDate(entry.at)}</span>
              </span>
              <MarkdownText text={commentShown(entry.text)} imageText="[imagem]" />
            </li>
          ))}
        </ol>
      )}
      <textarea
        rows={3}
        placeholder="Escreva um comentário"
        aria-label="Escreva um comentário"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (!isCommitEnter(event) || !(event.ctrlKey || event.metaKey)) return;
          event.preventDefault();
          void comment();
        }}
      />
      <button type="button" className="btn-secondary" disabled={!text.trim()} onClick={() => void comment()}>
        Comentar
      </button>
    </section>
  );
}
