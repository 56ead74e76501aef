// The left rail: the views over the workspace, settings at the bottom.
import { LayoutGrid, Settings } from 'lucide-react';
import { useApp, useAppStore } from '../app_context';

export function Rail() {
  const store = useAppStore();
  const settingsOpen = useApp((state) => state.settingsOpen);
  return (
    <nav className="rail" aria-label="Navegação">
      <button
        type="button"
        className={`rail-button${settingsOpen ? '' : ' lit'}`}
        title="Workspace"
        aria-label="Workspace"
        aria-pressed={!settingsOpen}
        onClick={() => store.setState({ settingsOpen: false })}
      >
        <LayoutGrid size={18} aria-hidden />
      </button>
      <button
        type="button"
        className={`rail-button rail-bottom${settingsOpen ? ' lit' : ''}`}
        title="Configurações"
        aria-label="Configurações"
        aria-pressed={settingsOpen}
        onClick={() => store.setState({ settingsOpen: !settingsOpen })}
      >
        <Settings size={18} aria-hidden />
      </button>
    </nav>
  );
}
