// The bottom line: connection, counts, where secrets are kept when the system
// keyring cannot keep them, and the active workspace's folder.
import { Folder, KeyRound, Link2 } from 'lucide-react';
import { useEffect, useSyncExternalStore } from 'react';
import { connectionState, isShell, onConnectionChange } from '../../core/commands/bridge';
import { onSecretsFileEvent } from '../../core/commands/events';
import { onSecretsFileChange, secretsFile, secretsFileSet } from '../../core/model/secrets_file';
import { vaultName } from '../../core/platform';
import { activeWorkspace } from '../../core/state/app_store';
import { counted } from '../../core/text';
import { useApp } from '../app_context';

export function StatusBar() {
  const workspace = useApp(activeWorkspace);
  const connection = useSyncExternalStore(onConnectionChange, connectionState);
  const lost = connection === 'disconnected' || connection === 'refused';
  const secrets = useSyncExternalStore(onSecretsFileChange, secretsFile);
  // The vault says when the file comes or goes, also between saves.
  useEffect(() => onSecretsFileEvent(({ file }) => secretsFileSet(file)), []);
  return (
    <footer className="statusbar">
      <span className="status-item">
        <span className={`status-dot${isShell() && !lost ? ' lit' : ''}`} aria-hidden />
        {!isShell()
          ? 'Prévia no navegador'
          : connection === 'refused'
            ? 'Kestrova iniciado de novo — abra o endereço novo'
            : lost
              ? 'Backend local desconectado — reconectando…'
              : 'Backend local conectado'}
      </span>
      <span className="status-item">{counted(workspace.nodes.length, 'instância', 'instâncias')}</span>
      <span className="status-item">
        <Link2 size={11} aria-hidden />
        {counted(workspace.edges.length, 'ligação', 'ligações')}
      </span>
      {secrets && <SecretsFileNotice file={secrets} />}
      <span className="status-item status-folder">
        <Folder size={11} aria-hidden />
        {workspace.cwd || 'Nenhum diretório selecionado'}
      </span>
    </footer>
  );
}

// Lasting, and in the bottom line so that it covers nothing.
function SecretsFileNotice({ file }: { file: string }) {
  const vault = vaultName().short;
  const text = `Sem o ${vault}: senhas e tokens ficam em ${file}, que só o seu usuário pode ler.`;
  return (
    <span className="status-item status-secrets" role="status" title={text}>
      <KeyRound size={11} aria-hidden />
      <span className="status-secrets-text">{text}</span>
    </span>
  );
}
