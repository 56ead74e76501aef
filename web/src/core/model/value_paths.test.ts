import { describe, expect, it } from 'vitest';
import { changedValues, valueAt } from './value_paths';

const note = (id: string, title: string) => ({ id, title, body: '', links: [] as string[] });
const snapshot = (notes: ReturnType<typeof note>[], theme = 'dark') => ({ theme, workspaces: [{ id: 'w1', name: 'Loja', notes }] });

describe('changedValues', () => {
  it.each([
    ['nothing changed', snapshot([note('a', 'A')]), snapshot([note('a', 'A')]), []],
    [
      'a title and the theme',
      snapshot([note('a', 'A')]),
      snapshot([note('a', 'B')], 'light'),
      [
        { path: ['theme'], value: 'light' },
        { path: ['workspaces', 'w1', 'notes', 'a', 'title'], value: 'B' },
      ],
    ],
    [
      'a note added, by its values (an empty list holds none)',
      snapshot([]),
      snapshot([note('a', 'A')]),
      [
        { path: ['workspaces', 'w1', 'notes', 'a', 'id'], value: 'a' },
        { path: ['workspaces', 'w1', 'notes', 'a', 'title'], value: 'A' },
        { path: ['workspaces', 'w1', 'notes', 'a', 'body'], value: '' },
      ],
    ],
    [
      'a list of ids, whole',
      snapshot([note('a', 'A')]),
      snapshot([{ ...note('a', 'A'), links: ['i1'] }]),
      [{ path: ['workspaces', 'w1', 'notes', 'a', 'links'], value: ['i1'] }],
    ],
  ])('%s', (_name, base, next, found) => expect(changedValues(base, next)).toEqual(found));
});

describe('valueAt', () => {
  it.each([
    [['workspaces', 'w1', 'notes', 'a', 'title'], 'A'],
    [['workspaces', 'w1', 'notes', 'z', 'title'], undefined],
    [['theme', 'x'], undefined],
  ])('%j', (path, value) => expect(valueAt(snapshot([note('a', 'A')]), path)).toEqual(value));
});
