// The workspace area: the canvas heading, one canvas per workspace and,
// while the active workspace has no instances, the empty-workspace view. It stays mounted under settings.
import { Folder, Plus } from 'lucide-react';
import { AGENT_TOOLS, toolInfo } from '../../core/constants';
import { CARD_KINDS, cardsOf } from '../../core/model/cards';
import type { Workspace } from '../../core/model/types';
import { activeWorkspace } from '../../core/state/app_store';
import { counted } from '../../core/text';
import { useApp, useAppStore } from '../app_context';
import { cardView } from '../cards/card_registry';
import { WorkspaceCanvas } from '../canvas/WorkspaceCanvas';
import { lazyView } from '../common/lazy_view';
import { PluginsMenu } from '../plugins/PluginsMenu';

// The assistant loads the first time it opens; its empty frame holds the place.
const AssistantPanel = lazyView(
  () => import('../assistant/AssistantPanel').then((module) => module.AssistantPanel),
  () => <aside className="assistant-panel nodrag nopan nowheel" aria-label="Assistente do workspace" />,
);

// The invitation to a first instance lies over the middle of the canvas, so it
// gives way to the cards drawn there.
export const showsEmptyView = (workspace: Workspace) =>
  workspace.nodes.length === 0 && !CARD_KINDS.some(({ list }) => cardView(list) && cardsOf(workspace, list).length > 0);

// The folder's last path segment, for a short button label.
const lastSegment = (folder: string) => folder.split(/[\\/]/).filter(Boolean).pop() ?? folder;

export function WorkspaceArea({ hidden }: { hidden: boolean }) {
  const store = useAppStore();
  const workspace = useApp(activeWorkspace);
  const workspaces = useApp((state) => state.workspaces);
  const assistantOpen = useApp((state) => state.assistantOpen);
  const home = useApp((state) => state.home);
  const newInstance = () => store.setState({ modal: { kind: 'instance', workspaceId: workspace.id } });
  return (
    <section className="workspace-area" hidden={hidden} aria-label="Workspace">
      <header className="canvas-heading">
        <div className="canvas-title">
          <span className="eyebrow">Workspace</span>
          <h1>
            {workspace.name} <span className="canvas-count">{counted(workspace.nodes.length, 'instância', 'instâncias')}</span>
          </h1>
        </div>
        <div className="canvas-actions">
          <button
            type="button"
            className="btn-secondary"
            title={workspace.cwd || 'Definir pasta padrão'}
            aria-label="Alterar pasta do workspace"
            data-tour="folder"
            onClick={() => store.setState({ modal: { kind: 'workspace-folder', workspaceId: workspace.id } })}
          >
            <Folder size={14} aria-hidden />
            {workspace.cwd ? lastSegment(workspace.cwd) : 'Definir pasta'}
          </button>
          <PluginsMenu workspace={workspace} />
          <button type="button" className="btn-primary" data-tour="new-instance" onClick={newInstance}>
            <Plus size={14} aria-hidden />
            Nova instância
          </button>
        </div>
      </header>
      <div className="canvas-stack" data-tour="canvas">
        {/* Every canvas stays mounted, so its terminals run on behind other tabs. */}
        {workspaces.map((entry) => (
          <WorkspaceCanvas key={entry.id} workspace={entry} active={entry.id === workspace.id && !hidden} />
        ))}
        {showsEmptyView(workspace) && <EmptyWorkspace onCreate={newInstance} />}
      </div>
      {assistantOpen && (
        <AssistantPanel
          key={workspace.id}
          workspace={workspace}
          home={home}
          onClose={() => store.setState({ assistantOpen: false })}
        />
      )}
    </section>
  );
}

function EmptyWorkspace({ onCreate }: { onCreate: () => void }) {
  return (
    <div className="empty-workspace">
      <div className="empty-drawing" aria-hidden>
        <span className="empty-orbit" />
      </div>
      <span className="eyebrow">Seu próximo projeto começa aqui</span>
      <h2>Um espaço. Vários agentes.</h2>
      <p className="muted">
        Abra seus terminais, organize as ideias e conecte
        <br />
        as ferramentas que trabalham com você.
      </p>
      <button type="button" className="btn-primary" onClick={onCreate}>
        Criar primeira instância
      </button>
      <ul className="empty-tools">
        {AGENT_TOOLS.map((tool) => {
          const info = toolInfo(tool)!;
          return (
            <li key={tool}>
              <span className="tool-dot" style={{ background: info.color }} aria-hidden />
              {info.label}
            </li>
          );
        })}
      </ul>
      <p className="empty-note muted">Ligue as instâncias para compartilhar contexto</p>
    </div>
  );
}
