// The link's recent flow steps, each a collapsible entry.
import { openAccounts } from '../../core/accounts/login_required';
import { linkHistory } from '../../core/links/link_history';
import type { LinkEdge, Workspace } from '../../core/model/types';
import { useApp, useAppStore } from '../app_context';

export function LinkHistory({ workspace, link }: { workspace: Workspace; link: LinkEdge }) {
  const store = useAppStore();
  const history = useApp((state) => state.agentHistory);
  const nameOf = (id: string) => workspace.nodes.find((node) => node.id === id)?.data.name;
  const { entries, ownEvents } = linkHistory(history, link, nameOf);
  return (
    <section className="link-history">
      <h3 className="eyebrow">Histórico da ligação</h3>
      {entries.map(({ id, summary, body, open, loginTool }) => (
        <details key={id} className="link-history-entry" open={open}>
          <summary>{summary}</summary>
          {body && <pre>{body}</pre>}
          {loginTool && (
            <button type="button" className="btn-primary" onClick={() => openAccounts(store, loginTool)}>
              Abrir Contas
            </button>
          )}
        </details>
      ))}
      {!ownEvents && <p className="muted small">As trocas aparecerão aqui quando uma tarefa terminar e for encaminhada.</p>}
    </section>
  );
}
