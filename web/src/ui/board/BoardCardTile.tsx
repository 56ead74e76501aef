// A card as its column shows it: title, priority, comment count, and the
// avatars of the agent that created it and of the agent it is assigned to.
import { MessageSquare } from 'lucide-react';
import { authorName, priorityLabel } from '../../core/board/board_view';
import { isAgentAuthor, type Card } from '../../core/board/types';
import type { InstanceNode } from '../../core/model/types';
import { AgentMark } from './AgentMark';
import type { BoardDrag } from './use_board_drag';

interface Props {
  card: Card;
  column: string;
  instances: InstanceNode[];
  drag: BoardDrag;
  onOpen: () => void;
}

export function BoardCardTile({ card, column, instances, drag, onOpen }: Props) {
  const assignee = instances.find((node) => node.id === card.assignee);
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={card.title}
      className={`board-card priority-${card.priority}${drag.cardClass(card.id)}`}
      draggable
      onDragStart={drag.start('card', card.id)}
      onDragEnd={drag.end}
      onDragOver={drag.overCard(column, card.id)}
      onClick={onOpen}
      onKeyDown={(event) => {
        if (event.key !== 'Enter') return;
        event.preventDefault();
        onOpen();
      }}
    >
      <span className="board-card-title">{card.title}</span>
      <span className="board-card-meta">
        <span className="board-priority">{priorityLabel(card.priority)}</span>
        {card.comments.length > 0 && (
          <span className="board-comments" title="Comentários">
            <MessageSquare size={12} aria-hidden />
            {card.comments.length}
          </span>
        )}
        <span className="board-card-agents">
          {isAgentAuthor(card.author) && (
            <AgentMark id={card.author.agent} instances={instances} title={`Criado por ${authorName(card.author, instances)}`} />
          )}
          {assignee && <AgentMark id={assignee.id} instances={instances} title={`Responsável: ${assignee.data.name}`} />}
        </span>
      </span>
    </div>
  );
}
