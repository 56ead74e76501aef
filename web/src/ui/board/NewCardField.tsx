// "Novo card" at the bottom of a column: a two-line field that stays open for
// the next card after each one added.
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { isCommitEnter } from '../common/enter_commits';

const TITLE_MAX = 200;

export function NewCardField({ add }: { add: (title: string) => Promise<boolean> }) {
  const [text, setText] = useState<string | null>(null);
  if (text === null)
    return (
      <button type="button" className="board-new-card" onClick={() => setText('')}>
        <Plus size={13} aria-hidden />
        Novo card
      </button>
    );

  const submit = async () => {
    const title = text.trim();
    if (!title) return setText(null);
    if (await add(title)) setText('');
  };
  return (
    <div className="board-new-card-field">
      <textarea
        autoFocus
        rows={2}
        maxLength={TITLE_MAX}
        placeholder="Título do card"
        aria-label="Título do card"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (isCommitEnter(event) && !event.shiftKey) {
            event.preventDefault();
            void submit();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            event.stopPropagation();
            setText(null);
          }
        }}
      />
      <div className="board-field-actions">
        <button type="button" className="btn-primary" onClick={() => void submit()}>
          Adicionar
        </button>
        <button type="button" className="btn-secondary" onClick={() => setText(null)}>
          Cancelar
        </button>
      </div>
    </div>
  );
}
