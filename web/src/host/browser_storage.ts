// The web view's local storage.
import type { KeyValueStore } from '../core/model/local_store';

// null when the page may not use local storage at all.
export function browserStorage(): KeyValueStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
