import { describe, expect, it } from 'vitest';
import type { WorkspaceSnapshot } from '../model/types';
import { fieldName, replacedMark, replacedMessage } from './replaced_marks';

const snapshot: WorkspaceSnapshot = {
  version: 1,
  global: '',
  workspaces: [
    {
      id: 'w1',
      name: 'Loja',
      cwd: '',
      instructions: '',
      nodes: [{ id: 'i1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: 'Ana' } as never }],
      edges: [],
      notes: [{ id: 'n1', title: '', body: 'pão', position: { x: 0, y: 0 }, links: [] }],
    },
  ],
};

describe('replacedMark', () => {
  it('is the same for the same value in the same place, and differs otherwise', () => {
    const mark = replacedMark({ path: ['workspaces', 'w1', 'name'], value: 'Loja' });
    expect(mark).toMatch(/^[0-9a-f]{14}$/);
    expect(replacedMark({ path: ['workspaces', 'w1', 'name'], value: 'Loja' })).toBe(mark);
    expect(replacedMark({ path: ['workspaces', 'w1', 'name'], value: 'Loja!' })).not.toBe(mark);
    expect(replacedMark({ path: ['workspaces', 'w2', 'name'], value: 'Loja' })).not.toBe(mark);
  });
});

describe('fieldName', () => {
  it.each([
    [['workspaces', 'w1', 'notes', 'n1', 'body'], 'o texto de uma nota'],
    [['workspaces', 'w1', 'nodes', 'i1', 'data', 'name'], 'o nome de “Ana”'],
    [['workspaces', 'w1', 'instructions'], 'as instruções de “Loja”'],
    [['workspaces', 'w1', 'notes', 'n1', 'color'], 'uma nota'],
    [['global'], 'as instruções globais'],
  ])('%j', (path, name) => expect(fieldName(snapshot, path)).toBe(name));
});

describe('replacedMessage', () => {
  it.each([
    [['o texto de “Compras”'], 'Outra página mudou o texto de “Compras” depois de você; ficou a mudança feita lá.'],
    [['o título de “A”', 'o nome de “Chat”'], 'Outra página mudou o título de “A” e o nome de “Chat” depois de você; ficou a mudança feita lá.'],
  ])('%j', (names, text) => expect(replacedMessage(names)).toBe(text));
});
