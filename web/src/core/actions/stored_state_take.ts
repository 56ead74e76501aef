// A newer stored state, taken by the page with its own change applied again:
// only the persisted part of the interface state changes, so what the user is
// doing (an open dialog or panel, unsent composer text, running terminals and
// live views) stays as it is, unless it belonged to something the state no
// longer holds.
import { lostMessage, type ValuePath } from '../model/snapshot_rebase';
import { secretsGivenByTake } from '../model/card_secrets_given';
import { snapshotFromState, stateFromSnapshot } from '../model/snapshot';
import { showToast } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';
import type { TakenState } from '../state/persistence';
import { fieldName, replacedMessage } from '../state/replaced_marks';
import { fetchCardSecrets } from './card_secrets_fetch';
import { viewsOfRemoved } from './views_of_removed';

export function takeStoredState(store: AppStore, { snapshot, lost, secretsPending, secretsGiven }: TakenState): void {
  const before = store.getState().workspaces;
  const closed = viewsOfRemoved(store.getState(), snapshot);
  store.setState({ ...stateFromSnapshot(snapshot), ...closed.view });
  secretsGivenByTake(before, store.getState().workspaces, secretsGiven);
  if (closed.notice) showToast(store, closed.notice, 'warning');
  if (lost.length > 0) showToast(store, lostMessage(lost), 'error');
  // A keyring locked meanwhile left the cards' secrets out of the load.
  if (secretsPending) void fetchCardSecrets(store, () => false);
}

// Another page's later change replaced what this page wrote at `paths`.
export function tellReplaced(store: AppStore, paths: ValuePath[]): void {
  const snapshot = snapshotFromState(store.getState());
  showToast(store, replacedMessage([...new Set(paths.map((path) => fieldName(snapshot, path)))]), 'warning');
}
