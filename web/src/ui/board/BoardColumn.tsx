// One column: its header (name, count, final mark and actions; dragged to move
// the column), its cards in board order and the field for a new card.
import { Flag, Pencil, Trash2 } from 'lucide-react';
import { useState } from 'react';
import type { BoardAction, Card, Column } from '../../core/board/types';
import type { InstanceNode } from '../../core/model/types';
import { BoardCardTile } from './BoardCardTile';
import { ColumnNameField } from './ColumnNameField';
import { NewCardField } from './NewCardField';
import type { BoardDrag } from './use_board_drag';

interface Props {
  column: Column;
  index: number;
  cards: Card[];
  // The board has this column alone.
  only: boolean;
  instances: InstanceNode[];
  drag: BoardDrag;
  act: (action: BoardAction) => Promise<boolean>;
  onOpenCard: (card: string) => void;
  onDelete: () => void;
}

export function BoardColumn({ column, index, cards, only, instances, drag, act, onOpenCard, onDelete }: Props) {
  const [renaming, setRenaming] = useState(false);
  const rename = (text: string) => {
    setRenaming(false);
    const name = text.trim();
    if (name && name !== column.name) void act({ type: 'renameColumn', column: column.id, name });
  };
  return (
    <section
      className={`board-column${column.final ? ' final' : ''}${drag.columnClass(column.id)}`}
      aria-label={column.name}
      onDragOver={drag.overColumn(column.id, index)}
      onDrop={drag.drop}
    >
      <header className="board-column-header" draggable={!renaming} onDragStart={drag.start('column', column.id)} onDragEnd={drag.end}>
        {renaming ? (
          <ColumnNameField initial={column.name} label="Nome da coluna" commit={rename} cancel={() => setRenaming(false)} />
        ) : (
          <h2 className="board-column-name" onDoubleClick={() => setRenaming(true)}>
            {column.name}
          </h2>
        )}
        <span className="board-count" aria-label={`${cards.length} cards`}>
          {cards.length}
        </span>
        {column.final && (
          <span className="board-final" title="Coluna final: só você move cards para cá">
            final
          </span>
        )}
        <span className="board-column-actions">
          <button type="button" className="icon-button" title="Renomear coluna" aria-label="Renomear coluna" onClick={() => setRenaming(true)}>
            <Pencil size={13} aria-hidden />
          </button>
          {!column.final && (
            <button
              type="button"
              className="icon-button"
              title="Marcar como coluna final"
              aria-label="Marcar como coluna final"
              onClick={() => void act({ type: 'setFinal', column: column.id })}
            >
              <Flag size={13} aria-hidden />
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            title={only ? 'O quadro precisa de pelo menos uma coluna' : 'Apagar coluna'}
            aria-label="Apagar coluna"
            disabled={only}
            onClick={onDelete}
          >
            <Trash2 size={13} aria-hidden />
          </button>
        </span>
      </header>
      <div className="board-cards">
        {cards.map((card) => (
          <BoardCardTile key={card.id} card={card} column={column.id} instances={instances} drag={drag} onOpen={() => onOpenCard(card.id)} />
        ))}
      </div>
      <NewCardField add={(title) => act({ type: 'createCard', column: column.id, card: { title } })} />
    </section>
  );
}
