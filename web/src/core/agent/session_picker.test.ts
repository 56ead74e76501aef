import { describe, expect, it } from 'vitest';
import { conversationAge, conversationSummaries, matchingConversations, movedHighlight } from './session_picker';

const items = [
  { id: 'a', title: 'Função de login' },
  { id: 'b', title: 'Corrigir o teste de login' },
  { id: 'c', title: 'Teste do cadastro' },
];

describe('matchingConversations', () => {
  it.each([
    { name: 'an empty query matches all', query: '  ', ids: ['a', 'b', 'c'] },
    { name: 'a query without accents finds a title with them', query: 'funcao', ids: ['a'] },
    { name: 'case does not count', query: 'LOGIN', ids: ['a', 'b'] },
    { name: 'two words must both appear, in any order', query: 'login teste', ids: ['b'] },
    { name: 'accents in the query do not count either', query: 'tésté', ids: ['b', 'c'] },
    { name: 'no match', query: 'deploy', ids: [] },
  ])('$name', ({ query, ids }) => {
    expect(matchingConversations(items, query).map((item) => item.id)).toEqual(ids);
  });
});

describe('movedHighlight', () => {
  it.each([
    { name: 'Down moves to the next row', at: 0, step: 1 as const, rows: 3, to: 1 },
    { name: 'Down on the last row wraps to the first', at: 2, step: 1 as const, rows: 3, to: 0 },
    { name: 'Up on the first row wraps to the last', at: 0, step: -1 as const, rows: 3, to: 2 },
    { name: 'nothing moves without rows', at: 0, step: 1 as const, rows: 0, to: 0 },
  ])('$name', ({ at, step, rows, to }) => {
    expect(movedHighlight(at, step, rows)).toBe(to);
  });
});

describe('conversationAge', () => {
  const now = Date.UTC(2026, 5, 15, 12);
  const ago = (ms: number) => now - ms;
  it.each([
    { name: 'no time shows nothing', updated: undefined, text: '' },
    { name: 'a few seconds ago', updated: ago(20_000), text: 'este minuto' },
    { name: '90 seconds ago rounds to one minute', updated: ago(90_000), text: 'há 1 minuto' },
    { name: '59 minutes ago', updated: ago(59 * 60_000), text: 'há 59 minutos' },
    { name: 'three hours ago', updated: ago(3 * 3_600_000), text: 'há 3 horas' },
    { name: 'a day ago is yesterday', updated: ago(26 * 3_600_000), text: 'ontem' },
    { name: '29 days ago', updated: ago(29 * 86_400_000), text: 'há 29 dias' },
    { name: '40 days ago shows its date', updated: ago(40 * 86_400_000), text: '06/05/2026' },
  ])('$name', ({ updated, text }) => {
    expect(conversationAge(updated, now)).toBe(text);
  });
});

describe('conversationSummaries', () => {
  it('keeps the known fields and leaves out items without an id', () => {
    expect(
      conversationSummaries([
        { id: 's1', title: 'Um', updated: 5, branch: 'main', extra: true },
        { id: 's2', title: 3, updated: 'ontem', branch: '' },
        { title: 'sem id' },
        'texto',
        null,
      ]),
    ).toEqual([
      { id: 's1', title: 'Um', updated: 5, branch: 'main' },
      { id: 's2', title: '' },
    ]);
  });
});
