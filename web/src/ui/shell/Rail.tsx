// The left rail: a new instance, the views over the workspace, the plugin
// catalogue, the instance list, the workspace assistant, the global search
// and the board; settings at the bottom.
import { LayoutGrid, List, Plus, Puzzle, Search, Settings, Sparkles, SquareKanban } from 'lucide-react';
import type { ReactNode } from 'react';
import { activeWorkspace } from '../../core/state/app_store';
import { platform } from '../../core/platform';
import { useApp, useAppStore } from '../app_context';

// The global search's key as the platform writes it.
export const searchShortcut = () => (platform() === 'macos' ? '⌘K' : 'Ctrl+K');

interface RailButtonProps {
  title: string;
  label?: string;
  lit?: boolean;
  pressed?: boolean;
  className?: string;
  tour?: string;
  onClick: () => void;
  children: ReactNode;
}

function RailButton({ title, label = title, lit = false, pressed, className = '', tour, onClick, children }: RailButtonProps) {
  return (
    <button
      type="button"
      className={`rail-button${lit ? ' lit' : ''}${className ? ` ${className}` : ''}`}
      title={title}
      aria-label={label}
      aria-pressed={pressed}
      data-tour={tour}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function Rail() {
  const store = useAppStore();
  const settingsOpen = useApp((state) => state.settingsOpen);
  const navigatorOpen = useApp((state) => state.navigatorOpen);
  const boardOpen = useApp((state) => state.boardOpen);
  const assistantOpen = useApp((state) => state.assistantOpen);
  const workspaceShown = !settingsOpen && !navigatorOpen && !boardOpen;
  const boardShown = boardOpen && !settingsOpen;
  return (
    <nav className="rail" aria-label="Navegação">
      <RailButton
        title="Nova instância"
        className="rail-new"
        onClick={() => store.setState((state) => ({ modal: { kind: 'instance', workspaceId: activeWorkspace(state).id } }))}
      >
        <Plus size={20} aria-hidden />
      </RailButton>
      <RailButton
        title="Workspace"
        lit={workspaceShown}
        pressed={workspaceShown}
        onClick={() => store.setState({ settingsOpen: false, navigatorOpen: false, boardOpen: false })}
      >
        <LayoutGrid size={18} aria-hidden />
      </RailButton>
      <RailButton title="Plugins e integrações" onClick={() => store.setState({ catalogueOpen: true })}>
        <Puzzle size={18} aria-hidden />
      </RailButton>
      <RailButton
        title="Instâncias do workspace"
        lit={navigatorOpen && !settingsOpen}
        pressed={navigatorOpen}
        onClick={() => store.setState({ navigatorOpen: !navigatorOpen, settingsOpen: false })}
      >
        <List size={18} aria-hidden />
      </RailButton>
      <RailButton
        title="Assistente do workspace"
        lit={assistantOpen}
        pressed={assistantOpen}
        tour="assistant"
        onClick={() => store.setState({ assistantOpen: !assistantOpen })}
      >
        <Sparkles size={18} aria-hidden />
      </RailButton>
      <RailButton title={`Buscar (${searchShortcut()})`} label="Busca global" onClick={() => store.setState({ searchOpen: true })}>
        <Search size={18} aria-hidden />
      </RailButton>
      <RailButton
        title="Quadro"
        lit={boardShown}
        pressed={boardShown}
        onClick={() => store.setState({ boardOpen: !boardShown, settingsOpen: false, navigatorOpen: false })}
      >
        <SquareKanban size={18} aria-hidden />
      </RailButton>
      <RailButton
        title="Configurações"
        className="rail-bottom"
        lit={settingsOpen}
        pressed={settingsOpen}
        tour="settings"
        onClick={() => store.setState({ settingsOpen: !settingsOpen, boardOpen: false })}
      >
        <Settings size={18} aria-hidden />
      </RailButton>
    </nav>
  );
}
