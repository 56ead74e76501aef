// The bottom line: connection, counts and the active workspace's folder.
import { Folder, Link2 } from 'lucide-react';
import { isShell } from '../../core/bridge';
import { activeWorkspace } from '../../core/state/app_store';
import { counted } from '../../core/text';
import { useApp } from '../app_context';

export function StatusBar() {
  const workspace = useApp(activeWorkspace);
  return (
    <footer className="statusbar">
      <span className="status-item">
        <span className={`status-dot${isShell() ? ' lit' : ''}`} aria-hidden />
        {isShell() ? 'Backend local conectado' : 'Prévia no navegador'}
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
