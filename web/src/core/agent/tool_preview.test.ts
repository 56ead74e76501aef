import { describe, expect, it } from 'vitest';
import type { ToolCall } from './conversation';
import { hiddenLines, toolPreview, toolState } from './tool_preview';

const call = (name: string, input: unknown, result?: Record<string, unknown>): ToolCall => ({
  id: 't',
  name,
  input,
  ...(result && { result }),
});
const lines = (count: number) => Array.from({ length: count }, (_, index) => `+${index}`).join('\n');

describe('toolPreview', () => {
  it.each([
    {
      name: 'a failed call without text',
      call: call('Bash', {}, { error: true, text: '' }),
      expected: { type: 'output', summary: 'Erro', lines: ['A ferramenta falhou.'] },
    },
    {
      name: 'a running edit shows its change',
      call: call('Edit', { old_string: 'a', new_string: 'b' }),
      expected: {
        type: 'diff',
        summary: 'Adicionou 1 linha, removeu 1 linha',
        lines: [
          { kind: 'del', text: 'a' },
          { kind: 'add', text: 'b' },
        ],
      },
    },
    {
      name: 'an edit prefers the result hunks',
      call: call('Edit', { old_string: 'a' }, { patch: [{ oldStart: 4, newStart: 4, lines: ['+z'] }], diff: '@@ -1 +1 @@\n-q' }),
      expected: { type: 'diff', summary: 'Adicionou 1 linha', lines: [{ kind: 'add', text: 'z', number: 4 }] },
    },
    {
      name: 'an edit reads the unified text next',
      call: call('MultiEdit', {}, { patch: [], diff: '@@ -1 +1 @@\n-q' }),
      expected: { type: 'diff', summary: 'Removeu 1 linha', lines: [{ kind: 'del', text: 'q', number: 1 }] },
    },
    {
      name: 'a write that creates a file',
      call: call('Write', { file_path: '/w/src/a.ts', content: 'x\ny\n' }, { writeType: 'create', patch: [{ lines: ['+x'] }] }),
      expected: {
        type: 'diff',
        summary: 'Escreveu 2 linhas em src/a.ts',
        lines: [
          { kind: 'add', text: 'x', number: 1 },
          { kind: 'add', text: 'y', number: 2 },
        ],
      },
    },
    {
      name: 'a write over a file shows its hunks',
      call: call('Write', { file_path: '/w/a' }, { writeType: 'update', patch: [{ oldStart: 2, newStart: 2, lines: ['-o'] }] }),
      expected: { type: 'diff', summary: 'Removeu 1 linha', lines: [{ kind: 'del', text: 'o', number: 2 }] },
    },
    {
      name: 'a patch of one file has no file list',
      call: call('patch', { changes: [{ path: '/w/a', diff: 'n', kind: 'add' }] }),
      expected: { type: 'diff', summary: 'Adicionou 1 linha', lines: [{ kind: 'add', text: 'n', number: 1 }] },
    },
    { name: 'another tool while running', call: call('Bash', { command: 'ls' }), expected: null },
    {
      name: 'todos',
      call: call('TodoWrite', { todos: [{ content: 'a', status: 'completed' }, { activeForm: 'b', status: 'pending' }] }, {}),
      expected: {
        type: 'todos',
        todos: [
          { text: 'a', status: 'completed' },
          { text: 'b', status: 'pending' },
        ],
      },
    },
    { name: 'a read with a count', call: call('Read', {}, { lines: 1, text: 'a\nb' }), expected: { type: 'summary', summary: 'Leu 1 linha' } },
    { name: 'a read without a count', call: call('Read', {}, { text: 'a\nb\n' }), expected: { type: 'summary', summary: 'Leu 2 linhas' } },
    {
      name: 'a search counts non-blank lines',
      call: call('Grep', {}, { text: 'a\n\n  \nb' }),
      expected: { type: 'summary', summary: 'Encontrou 2 resultados' },
    },
    { name: 'a listing with a count', call: call('LS', {}, { files: 1 }), expected: { type: 'summary', summary: 'Encontrou 1 resultado' } },
    { name: 'bash without output', call: call('Bash', {}, { text: ' ' }), expected: { type: 'output', lines: [' '], summary: '(sem saída)' } },
    { name: 'bash output', call: call('Bash', {}, { text: 'a\r\nb' }), expected: { type: 'output', lines: ['a', 'b'] } },
    { name: 'another tool with output', call: call('mcp__x__y', {}, { text: 'ok' }), expected: { type: 'output', lines: ['ok'] } },
    { name: 'another tool without output', call: call('Outra', {}, {}), expected: { type: 'summary', summary: 'Concluído' } },
  ])('$name', ({ call: toolCall, expected }) => {
    expect(toolPreview(toolCall, '/w')).toEqual(expected);
  });

  it('lists the files of a patch with two changes', () => {
    const preview = toolPreview(
      call('patch', { changes: [{ path: '/w/a', diff: lines(30), kind: 'add' }, { path: '/elsewhere/b', diff: lines(5) }] }),
      '/w',
    );
    expect(preview?.type === 'diff' && preview.files?.map((file) => [file.path, file.lines.length])).toEqual([
      ['a', 30],
      ['/elsewhere/b', 5],
    ]);
    expect(hiddenLines(preview)).toBe(17);
  });
});

describe('hiddenLines', () => {
  it.each([
    { preview: null, expected: 0 },
    { preview: { type: 'output' as const, lines: ['1', '2', '3', '4', '5', '6', '7'] }, expected: 2 },
    { preview: { type: 'output' as const, lines: ['1'] }, expected: 0 },
    { preview: { type: 'summary' as const, summary: 'x' }, expected: 0 },
  ])('$expected', ({ preview, expected }) => {
    expect(hiddenLines(preview)).toBe(expected);
  });
});

describe('toolState', () => {
  it.each([
    { call: call('Bash', {}), expected: 'pending' },
    { call: call('Bash', {}, { error: 'x' }), expected: 'failed' },
    { call: call('Bash', {}, { text: '' }), expected: 'done' },
  ])('$expected', ({ call: toolCall, expected }) => {
    expect(toolState(toolCall)).toBe(expected);
  });
});
