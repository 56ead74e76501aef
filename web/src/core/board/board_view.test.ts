import { describe, expect, it } from 'vitest';
import type { InstanceNode } from '../model/types';
import { accessWith, authorName, boardDate, priorityLabel, recordWith } from './board_view';

describe('priorityLabel', () => {
  it.each([
    ['low', 'Baixa'],
    ['medium', 'Média'],
    ['high', 'Alta'],
    ['urgent', 'Média'],
  ])('%s', (priority, label) => expect(priorityLabel(priority)).toBe(label));
});

it('boardDate shows day, month, hour and minute with two digits', () => {
  const at = new Date(2026, 2, 5, 7, 4).getTime();
  expect(boardDate(at)).toMatch(/^05\/03,? 07:04$/);
});

describe('board access', () => {
  it.each([
    ['access on adds to the links', { links: ['a'], record: ['a'] }, 'b', true, { links: ['a', 'b'], record: ['a'] }],
    ['access on without any access yet', undefined, 'a', true, { links: ['a'], record: [] }],
    ['access off also leaves the record list', { links: ['a', 'b'], record: ['b'] }, 'b', false, { links: ['a'], record: [] }],
  ])('%s', (_name, access, id, on, expected) => {
    expect(accessWith(access, id, on)).toEqual(expected);
  });

  it.each([
    ['recording on', { links: ['a'] }, true, { links: ['a'], record: ['a'] }],
    ['recording off', { links: ['a'], record: ['a'] }, false, { links: ['a'], record: [] }],
  ])('%s', (_name, access, on, expected) => {
    expect(recordWith(access, 'a', on)).toEqual(expected);
  });
});

describe('authorName', () => {
  const ana = { id: 'i1', data: { name: 'Ana Nova', tool: 'claude' } } as InstanceNode;
  it.each([
    ['the user', { agent: '', name: '' }, 'Você'],
    ['an agent by its current name', { agent: 'i1', name: 'Ana' }, 'Ana Nova'],
    ['a removed agent by its stored name', { agent: 'i9', name: 'Bia' }, 'Bia'],
  ])('%s', (_name, author, expected) => expect(authorName(author, [ana])).toBe(expected));
});
