import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory_storage';
import { historyAdd, historyRead, historyWith, MAX_HISTORY } from './composer_history';

describe('composer history', () => {
  it.each([
    { stored: null, expected: [] },
    { stored: '["a","b"]', expected: ['a', 'b'] },
    { stored: '{"a":1}', expected: [] },
    { stored: '["a",2]', expected: [] },
    { stored: 'não é json', expected: [] },
  ])('reads $stored', ({ stored, expected }) => {
    const storage = memoryStorage(stored === null ? {} : { 'kestrova.history.i1': stored });
    expect(historyRead('i1', storage)).toEqual(expected);
  });

  it('keeps a repeated text once, as the newest', () => {
    const storage = memoryStorage();
    historyAdd('i1', 'a', storage);
    historyAdd('i1', 'b', storage);
    historyAdd('i1', 'a', storage);
    expect(historyRead('i1', storage)).toEqual(['b', 'a']);
  });

  it('keeps the newest hundred', () => {
    const full = Array.from({ length: MAX_HISTORY }, (_, index) => `${index}`);
    expect(historyWith(full, 'novo')).toEqual([...full.slice(1), 'novo']);
  });
});
