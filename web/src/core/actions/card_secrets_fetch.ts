// The cards' secrets the keyring did not give (locked, silent or away, at
// start or since): read once the page is drawn or the user asks again (the
// keyring may ask for its password then) and put in the cards.
import { workspaces_secrets, type UnstoredSecrets } from '../commands/storage';
import { withCardSecrets } from '../model/card_secrets';
import { secretsGivenByRead } from '../model/card_secrets_given';
import { cardKey, cardSecretStatus, readingSet, unreadSet, unstoredSet } from '../model/card_secret_status';
import { secretsAnswerTake } from '../model/secrets_file';
import { showFailure, showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';

// Reads under way, which the cards not read say they wait on.
let reads = 0;

// `gone` tells whether the page stopped meanwhile. Whether every secret asked
// for was read (the keyring answered, unlocked).
export async function fetchCardSecrets(store: AppStore, gone: () => boolean): Promise<boolean> {
  readingSet(++reads > 0);
  try {
    const answer = await workspaces_secrets();
    if (gone()) return false;
    store.setState((state) => {
      const workspaces = withCardSecrets(state.workspaces, answer.cards);
      return workspaces === state.workspaces ? state : { workspaces };
    });
    secretsGivenByRead(store.getState().workspaces, answer.cards);
    secretsAnswerTake(answer);
    const unread = answer.unread ?? [];
    unreadSet(unread, answer.error ?? '');
    if (answer.error) showToast(store, answer.error, 'error');
    return unread.length === 0;
  } catch (error) {
    if (!gone()) showFailure(store, error, 'Não foi possível ler as senhas e os tokens dos cards');
    return false;
  } finally {
    readingSet(--reads > 0);
  }
}

// What each vault step of the back end left, whichever page saved: the cards
// still to be stored, and the unread ones whose secrets the keyring now holds
// whole (a value typed there joined what it kept), which are read now.
export function cardSecretsHeard(store: AppStore, status: UnstoredSecrets): void {
  unstoredSet(status);
  const unread = cardSecretStatus().unread;
  if (status.read?.some((ref) => unread.has(cardKey(ref)))) void fetchCardSecrets(store, () => false);
}
