// The page's context around a store for tests: a local storage in memory unless
// given one, a clipboard that keeps what was copied, saves that succeed, and
// the values the page's edits replaced.
import { SessionDirectory } from '../instance/session_directory';
import { tellReplaced } from '../actions/stored_state_take';
import { createEditClock } from '../model/held_edit';
import type { KeyValueStore } from '../model/local_store';
import type { ReplacedValue } from '../model/snapshot_rebase';
import type { PageContext } from '../page/page_context';
import type { AppStore } from '../state/app_store';
import { memoryStorage } from './memory_storage';

export function testPage(
  store: AppStore,
  storage: KeyValueStore = memoryStorage(),
): PageContext & { copied: string[]; replaced: ReplacedValue[] } {
  const copied: string[] = [];
  const replaced: ReplacedValue[] = [];
  return {
    store,
    sessions: new SessionDirectory(),
    saveSnapshot: () => Promise.resolve(),
    storedChanged: () => Promise.resolve(),
    replacing: (value) => void replaced.push(value),
    unsaved: () => false,
    clock: createEditClock(),
    editedAt: () => undefined,
    editAt: (_at, change) => change(),
    holdAt: () => () => {},
    gaveWay: (paths) => tellReplaced(store, paths),
    storage,
    clipboard: {
      writeText: async (text) => {
        copied.push(text);
      },
    },
    copied,
    replaced,
  };
}
