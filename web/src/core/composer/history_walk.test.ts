import { describe, expect, it } from 'vitest';
import { walkHistory, type HistoryWalk } from './history_walk';

const HISTORY = ['a', 'b', 'c'];

describe('walkHistory', () => {
  it.each<{ name: string; history?: string[]; keys: ('up' | 'down')[]; expected: string[] }>([
    { name: 'up walks back from the newest', keys: ['up', 'up'], expected: ['c', 'b'] },
    { name: 'never before the first', keys: ['up', 'up', 'up', 'up'], expected: ['c', 'b', 'a', 'a'] },
    { name: 'down past the newest restores the unsent text', keys: ['up', 'up', 'down', 'down'], expected: ['c', 'b', 'c', 'rascunho'] },
    { name: 'down without a walk does nothing', keys: ['down'], expected: ['rascunho'] },
    { name: 'an empty history does nothing', history: [], keys: ['up'], expected: ['rascunho'] },
  ])('$name', ({ history = HISTORY, keys, expected }) => {
    let walk: HistoryWalk | null = null;
    let text = 'rascunho';
    const seen: string[] = [];
    for (const key of keys) {
      const step = walkHistory(history, walk, key, text);
      if (step) ({ walk, text } = step);
      seen.push(text);
    }
    expect(seen).toEqual(expected);
  });
});
