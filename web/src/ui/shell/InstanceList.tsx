// The instance list beside the canvas: the active workspace's instances found
// by name, role or tool, each shown on the canvas when chosen.
import { List, Plus, X } from 'lucide-react';
import { useState } from 'react';
import { toolInfo } from '../../core/constants';
import type { Workspace } from '../../core/model/types';
import { activeWorkspace, requestFocus } from '../../core/state/app_store';
import { formatNumber, lowerPt } from '../../core/text';
import { useApp, useAppStore } from '../app_context';

export function instancesFound(workspace: Workspace, search: string) {
  const wanted = lowerPt(search);
  return workspace.nodes.filter(({ data }) => lowerPt(`${data.name} ${data.role} ${toolInfo(data.tool)?.label ?? data.tool}`).includes(wanted));
}

// The list while it is open, over the canvas or the board, for the active workspace.
export function InstanceListHost() {
  const open = useApp((state) => state.navigatorOpen && !state.settingsOpen);
  const workspace = useApp(activeWorkspace);
  return open ? <InstanceList workspace={workspace} /> : null;
}

export function InstanceList({ workspace }: { workspace: Workspace }) {
  const store = useAppStore();
  const [search, setSearch] = useState('');
  const found = instancesFound(workspace, search);
  const show = (id: string) => {
    store.setState({ boardOpen: false });
    requestFocus(store, id);
  };
  return (
    <aside className="instance-list" aria-label="Instâncias do workspace" data-tour="instances">
      <header className="instance-list-header">
        <div>
          <span className="eyebrow">
            <List size={11} aria-hidden /> Neste workspace
          </span>
          <h2>
            Instâncias <span className="canvas-count">{formatNumber(workspace.nodes.length)}</span>
          </h2>
        </div>
        <button type="button" className="icon-button" aria-label="Fechar lista de instâncias" onClick={() => store.setState({ navigatorOpen: false })}>
          <X size={16} aria-hidden />
        </button>
      </header>
      <input
        className="instance-list-search"
        aria-label="Buscar instância"
        placeholder="Buscar por nome ou papel…"
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      {found.length === 0 && (
        <p className="muted instance-list-empty">{workspace.nodes.length ? 'Nenhuma instância encontrada.' : 'Seus terminais aparecerão aqui.'}</p>
      )}
      <ul className="instance-list-items">
        {found.map(({ id, data }) => {
          const tool = toolInfo(data.tool);
          return (
            <li key={id}>
              <button type="button" className="instance-list-item" title={`Localizar ${data.name} no canvas`} onClick={() => show(id)}>
                <span className="tool-tag" style={{ color: tool?.color, background: tool ? `${tool.color}1c` : undefined }} aria-hidden>
                  {tool?.short ?? data.tool}
                </span>
                <span className="instance-list-text">
                  <strong>{data.name}</strong>
                  <span className="muted">
                    {data.role} · {tool?.label ?? data.tool}
                  </span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      <footer className="instance-list-footer">
        <span className="muted">Selecione para localizar no canvas.</span>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => store.setState({ modal: { kind: 'instance', workspaceId: workspace.id } })}
        >
          <Plus size={14} aria-hidden />
          Nova instância
        </button>
      </footer>
    </aside>
  );
}
