// Where a card's password or token is, told beside its fields once that is
// known: in the system keyring, in the private file while there is no
// keyring, or (not taken yet, or not given yet) only where the notice says,
// with a way to ask again.
import { useState, useSyncExternalStore } from 'react';
import { retryCardSecrets } from '../../core/actions/card_secrets_retry';
import { restoredSecretsWaiting } from '../../core/actions/restored_secrets';
import { cardKey, cardSecretStatus, onCardSecretStatusChange } from '../../core/model/card_secret_status';
import { onSecretsFileChange, secretsFileState } from '../../core/model/secrets_file';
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
  // Where is not known while the keyring does not answer.
  return `${subject} fica guardad${ending} fora dos arquivos do workspace.`;
}

// The card's secrets the keyring has not taken or given yet, why, and "Tentar de novo".
export function CardSecretsNotice({ workspace, list, card }: CardAt) {
  const store = useAppStore();
  const status = useSyncExternalStore(onCardSecretStatusChange, cardSecretStatus);
  const [asking, setAsking] = useState(false);
  const key = cardKey({ workspace, list, card: card.id });
  const vault = vaultName().short;
  const unstored = status.unstored.get(key);
  const unread = status.unread.get(key);
  const text =
    unstored !== undefined
      ? `As senhas e os tokens deste card ainda não foram guardados no ${vault}${unstored ? `: ${unstored}` : ''}. Até lá, eles ficam só nesta janela.`
      : unread !== undefined || restoredSecretsWaiting(card)
        ? `As senhas e os tokens deste card não foram lidos do ${vault}, onde continuam guardados.`
        : null;
  if (!text) return null;
  const retry = () => {
    setAsking(true);
    void retryCardSecrets(store).finally(() => setAsking(false));
  };
  return (
    <div className="card-secrets-notice" role="status">
      <p>{text}</p>
      <button type="button" className="btn-secondary compact" disabled={asking} onClick={retry}>
        {asking ? 'Pedindo ao chaveiro…' : 'Tentar de novo'}
      </button>
    </div>
  );
}
