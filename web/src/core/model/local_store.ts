// The page's local storage, under keys that begin with "kestrova.". The web
// view's own is handed in (host/browser_storage).
export const MIRROR_KEY = 'kestrova.workspace.v1';
export const ONBOARDING_KEY = 'kestrova.onboardingDone';
export const historyKey = (instanceId: string) => `kestrova.history.${instanceId}`;

const PREFIX = 'kestrova.';
const LEGACY_PREFIX = 'orvenn.';

// The part of the web view's local storage the page uses; any call may throw
// when the storage is full or refused.
export interface KeyValueStore {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

// Moves the keys of the earlier product name once: a value is copied only when
// the new key is still free; the old key always goes. A storage error ends it.
export function legacy_keys_migrate(storage: KeyValueStore | null): void {
  if (!storage) return;
  try {
    const legacy: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key?.startsWith(LEGACY_PREFIX)) legacy.push(key);
    }
    for (const key of legacy) {
      const renamed = PREFIX + key.slice(LEGACY_PREFIX.length);
      const value = storage.getItem(key);
      if (storage.getItem(renamed) === null && value !== null) storage.setItem(renamed, value);
      storage.removeItem(key);
    }
  } catch {
    // Local storage full or refused: the old keys stay for the next start.
  }
}
