import { beforeEach, describe, expect, it } from 'vitest';
import { legacy_keys_migrate } from './local_store';

describe('legacy_keys_migrate', () => {
  beforeEach(() => localStorage.clear());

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
    Object.entries(before).forEach(([key, value]) => localStorage.setItem(key, value));
    legacy_keys_migrate(localStorage);
    expect({ ...localStorage }).toEqual(after);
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
    } as unknown as Storage;
    expect(() => legacy_keys_migrate(refusing)).not.toThrow();
  });
});
