// What the page's commands and actions work with, made once as the page starts:
// the interface store, the instance nodes' live sessions, the snapshot saver,
// and the host's storage and clipboard (host/).
import type { SessionDirectory } from '../instance/session_directory';
import type { EditClock } from '../model/held_edit';
import type { KeyValueStore } from '../model/local_store';
import type { SnapshotSave, SnapshotSaver } from '../state/persistence';
import type { AppStore } from '../state/app_store';

export interface TextClipboard {
  writeText(text: string): Promise<void>;
}

export interface PageContext {
  readonly store: AppStore;
  readonly sessions: SessionDirectory;
  readonly saveSnapshot: SnapshotSave;
  // Another page's save landed as this revision, or some may have been
  // missed (the snapshot saver's heard).
  readonly storedChanged: SnapshotSaver['heard'];
  // The user's edit replaces what another page stored meanwhile (the snapshot saver's replacing).
  readonly replacing: SnapshotSaver['replacing'];
  readonly unsaved: SnapshotSaver['unsaved'];
  // The clock the user's edits are timed by (held_edit), and the snapshot
  // saver's times of the page's values and of an edit written later than typed.
  readonly clock: EditClock;
  readonly editedAt: SnapshotSaver['editedAt'];
  readonly editAt: SnapshotSaver['editAt'];
  readonly holdAt: SnapshotSaver['holdAt'];
  readonly gaveWay: SnapshotSaver['gaveWay'];
  readonly storage: KeyValueStore | null;
  readonly clipboard: TextClipboard;
}
