// The link's recent flow steps, each a collapsible entry.
import { linkHistory } from '../../core/links/link_history';
import type { LinkEdge, Workspace } from '../../core/model/types';
import { useApp } from '../app_context';

export function LinkHistory({ workspace, link }: { workspace: Workspace; link: LinkEdge }) {
  const history = useApp((state) => state.agentHistory);
  const nameOf = (id: string) => workspace.nodes.find((node) => node.id === id)?.data.name;
  const { entries, ownEvents } = linkHistory(history, link, nameOf);
  return (
    <section className="link-history">
      <h3 className="eyebrow">Histórico da ligação</h3>
      {entries.map((entry) => (
        <details key={entry.id} className="link-history-entry" open={entry.open}>
          <summary>{entry.summary}</summary>
          <pre>{entry.body}</pre>
        </details>
      ))}
      {!ownEvents && <p className="muted small">As trocas aparecerão aqui quando uma tarefa terminar e for encaminhada.</p>}
    </section>
  );
}
