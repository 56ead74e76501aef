import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import { legacy_keys_migrate, type KeyValueStore } from './local_store';

describe('legacy_keys_migrate', () => {
  it.each([
    ['moves a key that is free under the new prefix', { 'orvenn.workspace.v1': 'old' }, { 'kestrova.workspace.v1': 'old' }],
    [
      'keeps the new value when both exist',
      { 'orvenn.workspace.v1': 'old', 'kestrova.workspace.v1': 'new' },
      { 'kestrova.workspace.v1': 'new' },
    ],
    [
      'moves every old key and leaves other keys alone',
      { 'orvenn.history.i1': '["a"]', 'orvenn.onboardingDone': '1', other: 'x' },
      { 'kestrova.history.i1': '["a"]', 'kestrova.onboardingDone': '1', other: 'x' },
    ],
  ])('%s', (_name, before: Record<string, string>, after: Record<string, string>) => {
    const storage = memoryStorage(before);
    legacy_keys_migrate(storage);
    expect(storage.entries()).toEqual(after);
  });

  it('ends silently when storage refuses', () => {
    const refusing = {
      length: 1,
      key: () => 'orvenn.x',
      getItem: () => null,
      setItem: () => {},
      removeItem: () => {
        throw new Error('refused');
      },
    } as KeyValueStore;
    expect(() => legacy_keys_migrate(refusing)).not.toThrow();
  });
});
