// The cards' secrets a locked keyring held back at start: read once the page
// is drawn (the keyring may ask for its password then) and put in the cards.
import { workspaces_secrets } from '../commands/storage';
import { withCardSecrets } from '../model/card_secrets';
import { secretsFileSet } from '../model/secrets_file';
import { showFailure, showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';

// `gone` tells whether the page stopped meanwhile.
export function fetchCardSecrets(store: AppStore, gone: () => boolean): Promise<void> {
  return workspaces_secrets().then(
    (answer) => {
      if (gone()) return;
      store.setState((state) => {
        const workspaces = withCardSecrets(state.workspaces, answer.cards);
        return workspaces === state.workspaces ? state : { workspaces };
      });
      if (answer.secretsFile !== undefined) secretsFileSet(answer.secretsFile);
      if (answer.error) showToast(store, answer.error, 'error');
    },
    (error: unknown) => {
      if (!gone()) showFailure(store, error, 'Não foi possível ler as senhas e os tokens dos cards');
    },
  );
}
