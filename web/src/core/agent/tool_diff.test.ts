import { describe, expect, it } from 'vitest';
import { diffSummary, linesFromEdits, linesFromHunks, linesFromUnified, type DiffLine } from './tool_diff';

const add = (text: string, number?: number): DiffLine => ({ kind: 'add', text, ...(number !== undefined && { number }) });
const del = (text: string, number?: number): DiffLine => ({ kind: 'del', text, ...(number !== undefined && { number }) });
const ctx = (text: string, number: number): DiffLine => ({ kind: 'ctx', text, number });
const gap: DiffLine = { kind: 'gap', text: '⋮' };

describe('linesFromHunks', () => {
  it.each([
    {
      name: 'a removal after one context line',
      hunks: [{ oldStart: 10, newStart: 12, lines: [' a', '-b', '+c', '\\ No newline at end of file'] }],
      expected: [ctx('a', 12), del('b', 11), add('c', 13)],
    },
    {
      name: 'two hunks with a gap',
      hunks: [
        { oldStart: 1, newStart: 1, lines: ['+x'] },
        { oldStart: 9, newStart: 10, lines: ['-y'] },
      ],
      expected: [add('x', 1), gap, del('y', 9)],
    },
    { name: 'a hunk without lines', hunks: [{ oldStart: 1, newStart: 1, lines: 'x' }], expected: [] },
  ])('$name', ({ hunks, expected }) => {
    expect(linesFromHunks(hunks)).toEqual(expected);
  });
});

describe('linesFromUnified', () => {
  it.each([
    { name: 'text without headers is all added', text: 'a\r\nb\n', added: false, expected: [add('a', 1), add('b', 2)] },
    { name: 'the added flag wins over headers', text: '@@ -1 +1 @@\nx', added: true, expected: [add('@@ -1 +1 @@', 1), add('x', 2)] },
    {
      name: 'headers number the hunks and skip the file lines',
      text: '--- a/f\n+++ b/f\n@@ -3,2 +3,3 @@ função\n k\n+n\n@@ -20 +21 @@\n-o\n\\ sem quebra',
      added: false,
      expected: [ctx('k', 3), add('n', 4), gap, del('o', 20)],
    },
    { name: 'no text', text: undefined, added: false, expected: [] },
  ])('$name', ({ text, added, expected }) => {
    expect(linesFromUnified(text, added)).toEqual(expected);
  });
});

describe('linesFromEdits', () => {
  it.each([
    { name: 'one edit', input: { old_string: 'a\nb', new_string: 'c' }, expected: [del('a'), del('b'), add('c')] },
    { name: 'camel-case fields', input: { oldString: 'a', newString: 'b' }, expected: [del('a'), add('b')] },
    {
      name: 'a list of edits',
      input: { edits: [{ old_string: 'a', new_string: 'b' }, { new_string: 'c' }] },
      expected: [del('a'), add('b'), gap, add('c')],
    },
    { name: 'not an object', input: null, expected: [] },
  ])('$name', ({ input, expected }) => {
    expect(linesFromEdits(input)).toEqual(expected);
  });
});

describe('diffSummary', () => {
  it.each([
    { lines: [add('a'), add('b'), add('c'), del('d')], expected: 'Adicionou 3 linhas, removeu 1 linha' },
    { lines: [add('a')], expected: 'Adicionou 1 linha' },
    { lines: [del('a'), del('b')], expected: 'Removeu 2 linhas' },
    { lines: [ctx('a', 1), gap], expected: 'Sem alterações de conteúdo' },
  ])('$expected', ({ lines, expected }) => {
    expect(diffSummary(lines)).toBe(expected);
  });
});
