// The cards' secrets a locked keyring held back (at start, or since): read once
// the page is drawn or the user asks again (the keyring may ask for its
// password then) and put in the cards.
import { workspaces_secrets } from '../commands/storage';
import { withCardSecrets } from '../model/card_secrets';
import { unreadSet } from '../model/card_secret_status';
import { secretsFileSet } from '../model/secrets_file';
import { showFailure, showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';

// `gone` tells whether the page stopped meanwhile. Whether every secret asked
// for was read (the keyring answered, unlocked).
export function fetchCardSecrets(store: AppStore, gone: () => boolean): Promise<boolean> {
  return workspaces_secrets().then(
    (answer) => {
      if (gone()) return false;
      store.setState((state) => {
        const workspaces = withCardSecrets(state.workspaces, answer.cards);
        return workspaces === state.workspaces ? state : { workspaces };
      });
      if (answer.secretsFile !== undefined) secretsFileSet(answer.secretsFile, answer.secretsInFile);
      const unread = answer.unread ?? [];
      unreadSet(unread, answer.error ?? '', answer.cards);
      if (answer.error) showToast(store, answer.error, 'error');
      return unread.length === 0;
    },
    (error: unknown) => {
      if (!gone()) showFailure(store, error, 'Não foi possível ler as senhas e os tokens dos cards');
      return false;
    },
  );
}
