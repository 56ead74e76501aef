import { describe, expect, it } from 'vitest';
import { editTimesAfter, KEEP_REMOVED_MS, removedAt, timeAt } from './edit_times';

const note = (id: string, title: string) => ({ id, title, body: '' });
const snapshot = (notes: ReturnType<typeof note>[], theme = 'dark') => ({ theme, workspaces: [{ id: 'w1', notes }] });
const key = (...path: string[]) => JSON.stringify(['workspaces', 'w1', 'notes', ...path]);
const NOW = KEEP_REMOVED_MS * 2;

describe('editTimesAfter', () => {
  it.each([
    ['a title changed is timed; the others keep theirs', { [key('a', 'body')]: 5 }, snapshot([note('a', 'A')]), snapshot([note('a', 'B')]), { [key('a', 'body')]: 5, [key('a', 'title')]: NOW }],
    [
      'a note removed keeps the time of its removal, and what was inside goes',
      { [key('a', 'title')]: 5, [key('b', 'title')]: 6 },
      snapshot([note('a', 'A'), note('b', 'B')]),
      snapshot([note('b', 'B')]),
      { [key('a')]: NOW, [key('b', 'title')]: 6 },
    ],
    [
      'a removal older than it is kept for is forgotten; an old time of a value held is not',
      { [key('gone')]: 1, [key('a', 'title')]: 1 },
      snapshot([note('a', 'A')]),
      snapshot([note('a', 'A')], 'light'),
      { [key('a', 'title')]: 1, '["theme"]': NOW },
    ],
    [
      'a value the page set to what the store holds, later than the store’s change there, takes the page’s time',
      { [key('a', 'title')]: 5 },
      snapshot([note('a', 'A')]),
      snapshot([note('a', 'A')]),
      { [key('a', 'title')]: 8 },
      { [key('a', 'title')]: 8, [key('gone', 'title')]: 9 },
    ],
  ])('%s', (_name, times, base, next, expected, own = {}) => expect(editTimesAfter(times, base, next, own, NOW)).toEqual(expected));
});

describe('timeAt and removedAt', () => {
  const times = { [key('a', 'title')]: 5, [key('a', 'body')]: 9, [key('ab', 'title')]: 20, [key('gone')]: 3 };
  it.each([
    [['workspaces', 'w1', 'notes', 'a', 'title'], 5],
    [['workspaces', 'w1', 'notes', 'a'], 9],
    [['workspaces', 'w1', 'notes', 'b'], undefined],
  ])('%j changed last at %s', (path, time) => expect(timeAt(times, path)).toBe(time));

  it.each([
    [['workspaces', 'w1', 'notes', 'gone'], true],
    [['workspaces', 'w1', 'notes', 'a'], false],
    [['workspaces', 'w1', 'notes', 'never'], false],
  ])('%j removed: %s', (path, removed) => expect(removedAt(times, snapshot([note('a', 'A')]), path)).toBe(removed));
});
