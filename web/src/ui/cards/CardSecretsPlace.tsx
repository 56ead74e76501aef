// Where a card's password or token is, told beside its fields once that is
// known: in the system keyring, in the private file while there is no
// keyring, or (not taken yet, or not given yet) only where the notice says,
// with a way to ask again, or that a read waits on the keyring.
import { useState, useSyncExternalStore } from 'react';
import { retryCardSecrets } from '../../core/actions/card_secrets_retry';
import { restoredSecretsWaiting } from '../../core/actions/restored_secrets';
import { cardKey, cardSecretStatus, onCardSecretStatusChange } from '../../core/model/card_secret_status';
import { onSecretsFileChange, secretsFileState, type SecretsPlace } from '../../core/model/secrets_file';
import type { CardBase } from '../../core/model/types';
import { vaultName } from '../../core/platform';
import { useAppStore } from '../app_context';

interface CardAt {
  workspace: string;
  list: 'apis' | 'databases';
  card: CardBase;
}

// "Ele fica guardado…" or "A senha fica guardada…": the secret's place, as a
// sentence about `subject` ("Ele" or "A senha", whose endings follow).
export function useSecretPlace({ workspace, list, card }: CardAt, subject: 'Ele' | 'A senha'): string {
  const status = useSyncExternalStore(onCardSecretStatusChange, cardSecretStatus);
  const kept = useSyncExternalStore(onSecretsFileChange, secretsFileState);
  const key = cardKey({ workspace, list, card: card.id });
  const vault = vaultName().short;
  const ending = subject === 'Ele' ? 'o' : 'a';
  // `where`: "em <file>," or "num arquivo".
  const away = (where: string) =>
    `Sem o ${vault}, ${subject.toLowerCase()} fica ${where} que só o seu usuário pode ler, e vai para o ${vault} quando ele voltar.`;
  if (status.unstored.has(key)) return `${subject} ainda não está no ${vault}: até ele aceitá-l${ending}, fica só nesta janela.`;
  if (kept.file && kept.cards.has(key)) return away(`em ${kept.file},`);
  if (kept.place === 'keyring') return `${subject} fica guardad${ending} no ${vault}, fora dos arquivos do workspace.`;
  if (kept.place === 'file') return away(kept.file ? `em ${kept.file},` : 'num arquivo');
  // Where is not known while the keyring does not answer; a card not read
  // gets what it holds once it does.
  if (status.unread.has(key)) return `${subject} aparece aqui quando o ${vault} responder.`;
  return `${subject} fica guardad${ending} fora dos arquivos do workspace.`;
}

// Why the card's secrets are not shown, as true of it now: a read (or the
// back end) waits on the keyring, no keyring can be reached, or the keyring
// did not give them.
function unreadText(vault: string, reading: boolean, place: SecretsPlace): string {
  if (reading) return `Aguardando o ${vault}: as senhas e os tokens deste card aparecem aqui assim que ele responder.`;
  if (place === 'file')
    return `As senhas e os tokens deste card podem estar no ${vault}, que não pode ser acessado agora: eles aparecem aqui quando ele puder ser acessado.`;
  return `As senhas e os tokens deste card não foram lidos do ${vault}, onde continuam guardados.`;
}

// The card's secrets the keyring has not taken or given yet, why, and "Tentar de novo".
export function CardSecretsNotice({ workspace, list, card }: CardAt) {
  const store = useAppStore();
  const status = useSyncExternalStore(onCardSecretStatusChange, cardSecretStatus);
  const { place, awaited } = useSyncExternalStore(onSecretsFileChange, secretsFileState);
  const [asking, setAsking] = useState(false);
  const key = cardKey({ workspace, list, card: card.id });
  const vault = vaultName().short;
  const unstored = status.unstored.get(key);
  const unread = status.unread.has(key);
  // A read under way, or the keyring's answer the back end waits for, is
  // waited for, not asked again: the secrets follow by themselves.
  const reading = unstored === undefined && unread && (status.reading || awaited);
  const text =
    unstored !== undefined
      ? `As senhas e os tokens deste card ainda não foram guardados no ${vault}${unstored ? `: ${unstored}` : ''}. Até lá, eles ficam só nesta janela.`
      : unread || restoredSecretsWaiting(card)
        ? unreadText(vault, reading, place)
        : null;
  if (!text) return null;
  const retry = () => {
    setAsking(true);
    void retryCardSecrets(store).finally(() => setAsking(false));
  };
  return (
    <div className="card-secrets-notice" role="status">
      <p>{text}</p>
      {!reading && (
        <button type="button" className="btn-secondary compact" disabled={asking} onClick={retry}>
          {asking ? 'Pedindo ao chaveiro…' : 'Tentar de novo'}
        </button>
      )}
    </div>
  );
}
