// One tab per workspace, then "Novo workspace".
import { Plus } from 'lucide-react';
import type { KeyboardEvent, MouseEvent } from 'react';
import { selectWorkspace } from '../../core/actions/workspace_actions';
import type { Workspace } from '../../core/model/types';
import { useApp, useAppStore } from '../app_context';
import { tabAttention } from './tab_attention';

// The menu opens this far below a tab when asked from the keyboard.
const MENU_OFFSET_Y = 5;

export function WorkspaceTabs() {
  const store = useAppStore();
  const workspaces = useApp((state) => state.workspaces);
  return (
    <div className="tabs" role="tablist" aria-label="Workspaces" data-tour="tabs">
      {workspaces.map((workspace) => (
        <Tab key={workspace.id} workspace={workspace} />
      ))}
      <button
        type="button"
        className="new-tab"
        data-tour="new-workspace"
        onClick={() => store.setState({ modal: { kind: 'workspace' } })}
      >
        <Plus size={14} aria-hidden />
        Novo workspace
      </button>
    </div>
  );
}

function Tab({ workspace }: { workspace: Workspace }) {
  const store = useAppStore();
  const active = useApp((state) => state.active === workspace.id && !state.settingsOpen);
  const attention = useApp((state) => state.attention);
  const { className, title } = tabAttention(workspace, attention);
  const openMenu = (x: number, y: number) => store.setState({ menu: { workspaceId: workspace.id, x, y } });

  const onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    openMenu(event.clientX, event.clientY);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey)) {
      event.preventDefault();
      const box = event.currentTarget.getBoundingClientRect();
      openMenu(box.left, box.bottom + MENU_OFFSET_Y);
    }
  };

  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={['tab', active && 'active', className].filter(Boolean).join(' ')}
      // Named by the workspace alone; the hint stays the tooltip.
      aria-label={workspace.name}
      title={title}
      onClick={() => selectWorkspace(store, workspace.id)}
      onDoubleClick={() => store.setState({ modal: { kind: 'rename', workspaceId: workspace.id } })}
      onContextMenu={onContextMenu}
      onKeyDown={onKeyDown}
    >
      <span className="tab-dot" aria-hidden />
      <span className="tab-name">{workspace.name}</span>
      <span className="tab-count">{workspace.nodes.length}</span>
    </button>
  );
}
