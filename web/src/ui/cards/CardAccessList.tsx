// The agent instances of the workspace that may use a card, each with its
// access switch; shared by the card panels.
import { agentInstances } from '../../core/board/board_view';
import { toolInfo } from '../../core/constants';
import type { CardBase, Workspace } from '../../core/model/types';

interface Props {
  workspace: Workspace;
  card: CardBase;
  note: string;
  store: (links: string[]) => void;
  // The check box's label for an instance name, and the text without instances.
  checkLabel?: (name: string) => string;
  empty?: string;
}

export function CardAccessList({
  workspace,
  card,
  note,
  store,
  checkLabel = (name) => `Acesso de ${name}`,
  empty = 'Crie uma instância de Claude Code, Codex, OpenCode ou Cursor para dar acesso.',
}: Props) {
  const instances = agentInstances(workspace);
  return (
    <div className="card-access">
      {instances.length === 0 ? (
        <p className="muted">{empty}</p>
      ) : (
        instances.map(({ id, data }) => (
          <label key={id} className="card-access-row">
            <span>
              {data.name} <span className="muted">{toolInfo(data.tool)?.label ?? data.tool} · {data.role}</span>
            </span>
            <input
              type="checkbox"
              aria-label={checkLabel(data.name)}
              checked={card.links.includes(id)}
              onChange={(event) =>
                store(event.target.checked ? [...card.links, id] : card.links.filter((link) => link !== id))
              }
            />
          </label>
        ))
      )}
      <p className="muted">{note}</p>
    </div>
  );
}
