// A newer stored state, taken by the page with its own change applied again:
// only the persisted part of the interface state changes, so what the user is
// doing (an open dialog or panel, unsent composer text, running terminals and
// live views) stays as it is.
import { lostMessage } from '../model/snapshot_rebase';
import { stateFromSnapshot } from '../model/snapshot';
import { showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';
import type { TakenState } from '../state/persistence';
import { fetchCardSecrets } from './card_secrets_fetch';

export function takeStoredState(store: AppStore, { snapshot, lost, secretsPending }: TakenState): void {
  store.setState(stateFromSnapshot(snapshot));
  if (lost.length > 0) showToast(store, lostMessage(lost), 'error');
  // A keyring locked meanwhile left the cards' secrets out of the load.
  if (secretsPending) void fetchCardSecrets(store, () => false);
}
