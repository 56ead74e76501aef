// The composer's sent texts per instance, oldest first, kept in local storage.
import { historyKey, type KeyValueStore } from '../model/local_store';

export const MAX_HISTORY = 100;

export function historyRead(instanceId: string, storage: KeyValueStore | null): string[] {
  try {
    const value: unknown = JSON.parse(storage?.getItem(historyKey(instanceId)) ?? '[]');
    return Array.isArray(value) && value.every((entry) => typeof entry === 'string') ? value : [];
  } catch {
    return [];
  }
}

// A repeated text moves to the end instead of appearing twice.
export const historyWith = (history: readonly string[], text: string): string[] =>
  [...history.filter((entry) => entry !== text), text].slice(-MAX_HISTORY);

export function historyAdd(instanceId: string, text: string, storage: KeyValueStore | null): void {
  try {
    storage?.setItem(historyKey(instanceId), JSON.stringify(historyWith(historyRead(instanceId, storage), text)));
  } catch {
    // A full or refused storage only loses the history.
  }
}
