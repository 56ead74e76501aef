// The page's context in the web view: local storage as the snapshot's mirror
// and the system clipboard.
import { isShell } from '../core/commands/bridge';
import { workspaces_load, workspaces_save } from '../core/commands/storage';
import { SessionDirectory } from '../core/instance/session_directory';
import { takeStoredState, tellReplaced } from '../core/actions/stored_state_take';
import { secretsCleared } from '../core/model/card_secrets_given';
import { timeAt } from '../core/model/edit_times';
import { snapshotFromState } from '../core/model/snapshot';
import { createSnapshotSaver, startRevision } from '../core/state/persistence';
import { createEditClock } from '../core/model/held_edit';
import type { WorkspaceSnapshot } from '../core/model/types';
import type { PageContext } from '../core/page/page_context';
import { createAppStore, PERSISTED_FIELDS } from '../core/state/app_store';
import { browserStorage } from './browser_storage';

export function browserPage(snapshot: WorkspaceSnapshot): PageContext {
  const storage = browserStorage();
  const store = createAppStore(snapshot, document.hasFocus());
  const clock = createEditClock();
  const saver = createSnapshotSaver({
    clock,
    storage,
    inShell: isShell(),
    // Each save names the card secrets it clears.
    save: (snapshot, revision, replaced, chain) =>
      workspaces_save(
        snapshot,
        revision,
        replaced,
        chain,
        secretsCleared(snapshot.workspaces, (path) => timeAt(snapshot.edited ?? {}, path), clock.now()),
      ),
    load: workspaces_load,
    stored: { revision: startRevision(), snapshot },
    current: () => snapshotFromState(store.getState()),
    take: (taken) => takeStoredState(store, taken),
    replacedHere: (paths) => tellReplaced(store, paths),
  });
  // Each change the user makes is timed as it is made.
  store.subscribe((state, previous) => {
    if (PERSISTED_FIELDS.some((field) => state[field] !== previous[field])) saver.touched();
  });
  return {
    store,
    sessions: new SessionDirectory(),
    saveSnapshot: saver.save,
    storedChanged: saver.heard,
    replacing: saver.replacing,
    unsaved: saver.unsaved,
    clock,
    editedAt: saver.editedAt,
    editAt: saver.editAt,
    holdAt: saver.holdAt,
    gaveWay: saver.gaveWay,
    storage,
    // A page without clipboard access fails the copy instead of throwing.
    clipboard: { writeText: async (text) => navigator.clipboard.writeText(text) },
  };
}
