// "Tentar de novo" on a card whose secrets are not where they should be: the
// keyring is asked once, even within the minute it is otherwise not waited on
// after it did not answer (a locked one may ask for its password then), and
// once it answers unlocked, whatever else waited on it follows without asking
// again.
import { workspaces_secrets_retry } from '../commands/storage';
import { cardSecretStatus, unstoredSet } from '../model/card_secret_status';
import { showFailure, showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';
import { fetchCardSecrets } from './card_secrets_fetch';
import { fetchRestoredSecrets } from './restored_secrets';

// What waited on the keyring and can come now that it answered unlocked (or
// once the page is drawn), unless the page is `gone` meanwhile.
export async function afterKeyringOpened(store: AppStore, gone = () => false): Promise<void> {
  if (cardSecretStatus().unread.size > 0 && !(await fetchCardSecrets(store, gone))) return;
  if (!gone()) await fetchRestoredSecrets(store);
}

// Whether the keyring took every secret left for it.
async function storeAgain(store: AppStore): Promise<boolean> {
  try {
    const left = await workspaces_secrets_retry();
    unstoredSet(left);
    if (left.cards.length === 0) return true;
    if (left.reason) showToast(store, `As senhas e os tokens não foram guardados: ${left.reason}.`, 'error');
  } catch (error) {
    showFailure(store, error, 'Não foi possível guardar as senhas e os tokens');
  }
  return false;
}

export async function retryCardSecrets(store: AppStore): Promise<void> {
  if (await storeAgain(store)) await afterKeyringOpened(store);
}
