import { beforeEach, describe, expect, it } from 'vitest';
import { historyAdd, historyRead, historyWith, MAX_HISTORY } from './composer_history';

describe('composer history', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    { stored: null, expected: [] },
    { stored: '["a","b"]', expected: ['a', 'b'] },
    { stored: '{"a":1}', expected: [] },
    { stored: '["a",2]', expected: [] },
    { stored: 'não é json', expected: [] },
  ])('reads $stored', ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem('kestrova.history.i1', stored);
    expect(historyRead('i1')).toEqual(expected);
  });

  it('keeps a repeated text once, as the newest', () => {
    historyAdd('i1', 'a');
    historyAdd('i1', 'b');
    historyAdd('i1', 'a');
    expect(historyRead('i1')).toEqual(['b', 'a']);
  });

  it('keeps the newest hundred', () => {
    const full = Array.from({ length: MAX_HISTORY }, (_, index) => `${index}`);
    expect(historyWith(full, 'novo')).toEqual([...full.slice(1), 'novo']);
  });
});
