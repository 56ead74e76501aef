// A local storage held in memory, for tests of what reads and writes it.
import type { KeyValueStore } from '../model/local_store';

export function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    key: (index: number) => [...items.keys()][index] ?? null,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, String(value)),
    removeItem: (key: string) => void items.delete(key),
    // Every stored key with its value.
    entries: () => Object.fromEntries(items),
  } satisfies KeyValueStore & { entries(): Record<string, string> };
}
