import { describe, expect, it } from 'vitest';
import type { InstanceNode, NoteCard, Workspace } from '../model/types';
import { search_normalize, search_run, search_snippet, type SearchBoard, type SearchKind } from './search';

const ALL: SearchKind[] = ['instance', 'card', 'note', 'chat'];

describe('search_normalize', () => {
  it.each([
    ['accents and capitals', 'Ação Rápida', 'acao rapida'],
    ['cedilla and tilde', 'CAÇÃO', 'cacao'],
    ['text without marks', 'deploy 2', 'deploy 2'],
    ['a decomposed accent', 'cafe\u0301', 'cafe'],
  ])('%s', (_name, text, expected) => {
    expect(search_normalize(text)).toBe(expected);
  });
});

describe('search_snippet', () => {
  const long = `${'a'.repeat(50)} alvo ${'b'.repeat(80)}`;
  it.each([
    ['white space folded and trimmed, no match: the first 90 characters', `  um\n\tdois   ${'x'.repeat(100)}`, 'zzz', `um dois ${'x'.repeat(82)}`],
    ['a match near the start: no mark in front', 'o alvo está aqui', 'alvo', 'o alvo está aqui'],
    ['a match in the middle: 35 before and 55 after, marked on both sides', long, 'alvo', `…${'a'.repeat(34)} alvo ${'b'.repeat(54)}…`],
    ['a match found without accents, shown with them', 'Notas sobre a migração do banco', 'migracao', 'Notas sobre a migração do banco'],
  ])('%s', (_name, text, term, expected) => {
    expect(search_snippet(text, term)).toBe(expected);
  });

  it('counts the characters of the text, not of its normalised form', () => {
    const text = `${'é'.repeat(40)}alvo`;
    expect(search_snippet(text, 'alvo')).toBe(`…${'é'.repeat(35)}alvo`);
  });
});

const instance = (id: string, name: string, role = 'Livre', cwd = ''): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 0, y: 0 },
  data: { name, tool: 'claude', role, instructions: '', cwd },
});
const note = (id: string, title: string, body = ''): NoteCard => ({ id, position: { x: 0, y: 0 }, links: [], title, body });
const workspace = (id: string, extra: Partial<Workspace>): Workspace => ({ id, name: id.toUpperCase(), cwd: '', instructions: '', nodes: [], edges: [], ...extra });
const titles = (hits: { title: string }[]) => hits.map((hit) => hit.title);

describe('search_run', () => {
  const board: SearchBoard = {
    columns: [{ id: 'c1', name: 'Em andamento' }],
    cards: [
      { id: 'k1', title: 'Migração do banco', description: '', column: 'c1', comments: [{ text: 'falta o índice de clientes' }] },
      { id: 'k2', title: 'Outro', description: '', column: 'gone' },
    ],
  };

  it('finds a board card written with accents and capitals from a plain query', () => {
    const hits = search_run([workspace('w1', {})], { w1: board }, 'w1', 'migracao', ALL);
    expect(hits).toEqual([{ kind: 'card', workspace: 'w1', id: 'k1', title: 'Migração do banco', detail: 'W1 · Em andamento' }]);
  });

  it('matches terms in different fields; the title matched, so no snippet', () => {
    const hits = search_run([workspace('w1', {})], { w1: board }, 'w1', 'banco clientes', ALL);
    expect(hits.map((hit) => hit.detail)).toEqual(['W1 · Em andamento']);
  });

  it('an instance found by its folder shows workspace, role, folder and a snippet of the folder', () => {
    const hits = search_run([workspace('w1', { nodes: [instance('i1', 'Dev', 'Desenvolvedor', '/srv/loja-api')] })], {}, 'w1', 'loja', ALL);
    expect(hits).toEqual([{ kind: 'instance', workspace: 'w1', id: 'i1', title: 'Dev', detail: 'W1 · Desenvolvedor · /srv/loja-api · /srv/loja-api' }]);
  });

  it('a card of an unknown column shows an empty column name', () => {
    expect(search_run([workspace('w1', {})], { w1: board }, 'w1', 'outro', ALL)[0].detail).toBe('W1 · ');
  });

  it('shows six notes at most: title matches first, then those of the active workspace', () => {
    const inactive = workspace('w1', { notes: [note('n1', 'Lista', 'compras'), note('n2', 'compras da semana'), note('n3', 'x', 'compras')] });
    const active = workspace('w2', { notes: [note('n4', 'y', 'compras'), note('n5', 'compras'), note('n6', 'z', 'compras'), note('n7', 'w', 'compras')] });
    const hits = search_run([inactive, active], {}, 'w2', 'compras', ALL);
    expect(titles(hits)).toEqual(['compras', 'compras da semana', 'y', 'z', 'w', 'Lista']);
    expect(hits[2].detail).toBe('W2 · compras');
  });

  it('a note without a title is named so and found by its text', () => {
    const hits = search_run([workspace('w1', { notes: [note('n1', '', 'senha do roteador')] })], {}, 'w1', 'roteador', ALL);
    expect(hits).toEqual([{ kind: 'note', workspace: 'w1', id: 'n1', title: 'Nota sem título', detail: 'W1 · senha do roteador' }]);
  });

  it('searches a chat by its name and by its messages, newest first', () => {
    const chat = { id: 'c1', position: { x: 0, y: 0 }, links: [], name: 'Equipe', messages: [{ id: 'm1', time: 1, from: 'a', name: 'Ana', text: 'deploy antigo' }, { id: 'm2', time: 2, from: 'user', name: 'Você', text: 'deploy novo' }] };
    const hits = search_run([workspace('w1', { chats: [chat] })], {}, 'w1', 'deploy', ALL);
    expect(hits[0].detail).toBe('W1 · Você: deploy novo');
  });

  it('groups in the order instances, board cards, notes, chats', () => {
    const chat = { id: 'c1', position: { x: 0, y: 0 }, links: [], name: 'alfa chat', messages: [] };
    const w1 = workspace('w1', { nodes: [instance('i1', 'alfa dev')], notes: [note('n1', 'alfa nota')], chats: [chat] });
    const hits = search_run([w1], { w1: { columns: [], cards: [{ id: 'k1', title: 'alfa card', description: '', column: '' }] } }, 'w1', 'alfa', ALL);
    expect(hits.map((hit) => hit.kind)).toEqual(['instance', 'card', 'note', 'chat']);
  });

  it('offers only the groups asked for', () => {
    const w1 = workspace('w1', { nodes: [instance('i1', 'alfa dev')], notes: [note('n1', 'alfa nota')] });
    expect(search_run([w1], {}, 'w1', 'alfa', ['instance']).map((hit) => hit.kind)).toEqual(['instance']);
  });

  it('a workspace whose board could not be fetched still yields its instances and notes', () => {
    const w1 = workspace('w1', { nodes: [instance('i1', 'alfa dev')], notes: [note('n1', 'alfa nota')] });
    expect(search_run([w1], {}, 'w1', 'alfa', ALL).map((hit) => hit.id)).toEqual(['i1', 'n1']);
  });

  it.each(['', '   '])('no terms, no hits (%j)', (query) => {
    expect(search_run([workspace('w1', { nodes: [instance('i1', 'Dev')] })], {}, 'w1', query, ALL)).toEqual([]);
  });

  it('every term must occur somewhere in the entry', () => {
    const w1 = workspace('w1', { notes: [note('n1', 'alfa', 'beta')] });
    expect(search_run([w1], {}, 'w1', 'alfa gama', ALL)).toEqual([]);
  });
});
