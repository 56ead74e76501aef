// The bottom line: connection, counts and the active workspace's folder.
import { Folder, Link2 } from 'lucide-react';
import { useSyncExternalStore } from 'react';
import { connectionState, isShell, onConnectionChange } from '../../core/bridge';
import { activeWorkspace } from '../../core/state/app_store';
import { counted } from '../../core/text';
import { useApp } from '../app_context';

export function StatusBar() {
  const workspace = useApp(activeWorkspace);
  const lost = useSyncExternalStore(onConnectionChange, connectionState) === 'disconnected';
  return (
    <footer className="statusbar">
      <span className="status-item">
        <span className={`status-dot${isShell() && !lost ? ' lit' : ''}`} aria-hidden />
        {!isShell() ? 'Prévia no navegador' : lost ? 'Backend local desconectado — reconectando…' : 'Backend local conectado'}
      </span>
      <span className="status-item">{counted(workspace.nodes.length, 'instância', 'instâncias')}</span>
      <span className="status-item">
        <Link2 size={11} aria-hidden />
        {counted(workspace.edges.length, 'ligação', 'ligações')}
      </span>
      <span className="status-item status-folder">
        <Folder size={11} aria-hidden />
        {workspace.cwd || 'Nenhum diretório selecionado'}
      </span>
    </footer>
  );
}
