// The bottom line: connection, counts, where secrets are when the system
// keyring does not hold them, and the active workspace's folder.
import { Folder, KeyRound, Link2 } from 'lucide-react';
import { useEffect, useSyncExternalStore } from 'react';
import { restoredSecretsWaiting } from '../../core/actions/restored_secrets';
import { connectionState, isShell, onConnectionChange } from '../../core/commands/bridge';
import { onSecretsFileEvent } from '../../core/commands/events';
import { cardSecretStatus, onCardSecretStatusChange } from '../../core/model/card_secret_status';
import { onSecretsFileChange, secretsFileSet, secretsFileState } from '../../core/model/secrets_file';
import type { CardBase } from '../../core/model/types';
import { vaultName } from '../../core/platform';
import { activeWorkspace, type AppState } from '../../core/state/app_store';
import { counted } from '../../core/text';
import { useApp } from '../app_context';
import { PathText } from '../common/PathText';

// How many restored cards still wait for secrets the keyring did not give.
const restoredWaiting = (state: AppState) =>
  state.workspaces.reduce(
    (sum, workspace) =>
      sum + [...(workspace.apis ?? []), ...(workspace.databases ?? [])].filter((card) => restoredSecretsWaiting(card as CardBase)).length,
    0,
  );

export function StatusBar() {
  const workspace = useApp(activeWorkspace);
  const restored = useApp(restoredWaiting);
  const connection = useSyncExternalStore(onConnectionChange, connectionState);
  const lost = connection !== 'connected' && connection !== 'connecting';
  const { file: secrets, place, awaited } = useSyncExternalStore(onSecretsFileChange, secretsFileState);
  const status = useSyncExternalStore(onCardSecretStatusChange, cardSecretStatus);
  // The vault says when the file comes or goes, also between saves.
  useEffect(() => onSecretsFileEvent(({ file }) => secretsFileSet(file)), []);
  const vault = vaultName().short;
  // A card whose secrets wait to be stored is told once, as such.
  const unread = [...status.unread.keys()].filter((key) => !status.unstored.has(key)).length + restored;
  return (
    <footer className="statusbar">
      <span className="status-item">
        <span className={`status-dot${isShell() && !lost ? ' lit' : ''}`} aria-hidden />
        {!isShell()
          ? 'Prévia no navegador'
          : connection === 'refused'
            ? 'Kestrova iniciado de novo — abra o endereço novo'
            : connection === 'lost'
              ? 'Backend local sem resposta — mudanças só nesta página'
              : lost
                ? 'Backend local desconectado — reconectando…'
                : 'Backend local conectado'}
      </span>
      <span className="status-item">{counted(workspace.nodes.length, 'instância', 'instâncias')}</span>
      <span className="status-item">
        <Link2 size={11} aria-hidden />
        {counted(workspace.edges.length, 'ligação', 'ligações')}
      </span>
      {secrets && <SecretsNotice text={`Sem o ${vault}: senhas e tokens ficam em ${secrets}, que só o seu usuário pode ler.`} />}
      {status.unstored.size > 0 && (
        <SecretsNotice
          text={`Senhas e tokens de ${counted(status.unstored.size, 'card', 'cards')} ainda não guardados no ${vault}: ficam só nesta janela até ele aceitá-los.`}
        />
      )}
      {unread > 0 && (
        <SecretsNotice
          text={
            status.reading || awaited
              ? `Aguardando o ${vault} para mostrar as senhas e os tokens de ${counted(unread, 'card', 'cards')}.`
              : place === 'file'
                ? `Senhas e tokens de ${counted(unread, 'card', 'cards')} podem estar no ${vault}, que não pode ser acessado agora.`
                : `Senhas e tokens de ${counted(unread, 'card', 'cards')} não lidos do ${vault}, onde continuam guardados.`
          }
        />
      )}
      <span className="status-item status-folder">
        <Folder size={11} aria-hidden />
        <span>{workspace.cwd ? <PathText path={workspace.cwd} /> : 'Nenhum diretório selecionado'}</span>
      </span>
    </footer>
  );
}

// Lasting, and in the bottom line so that it covers nothing.
function SecretsNotice({ text }: { text: string }) {
  return (
    <span className="status-item status-secrets" role="status" title={text}>
      <KeyRound size={11} aria-hidden />
      <span>{text}</span>
    </span>
  );
}
