import { describe, expect, it } from 'vitest';
import { toolArguments, toolTitle } from './tool_title';
import { relativePath } from './tool_text';

describe('toolTitle', () => {
  it.each([
    ['mcp__kestrova-logs__tail_log', 'kestrova-logs · tail_log'],
    ['mcp__server__a__b', 'server · a__b'],
    ['MultiEdit', 'Update'],
    ['apply_patch', 'apply_patch'],
    ['read_project_file', 'Read'],
    ['LS', 'List'],
    ['Glob', 'Search'],
    ['WebSearch', 'Web Search'],
    ['TodoWrite', 'Update Todos'],
    ['Agent', 'Task'],
    ['AskUserQuestion', 'Pergunta'],
    ['Desconhecida', 'Desconhecida'],
  ])('%s → %s', (name, title) => {
    expect(toolTitle(name)).toBe(title);
  });
});

describe('toolArguments', () => {
  const long = 'a'.repeat(200);
  it.each([
    { name: 'Bash', input: { command: long }, expected: `${'a'.repeat(140)}…` },
    { name: 'Bash', input: { command: 'npm test\nnpm run build' }, expected: 'npm test …' },
    { name: 'Bash', input: { command: 'ls' }, expected: 'ls' },
    { name: 'Grep', input: { pattern: 'x+', path: '/w/src' }, expected: 'pattern: "x+", path: "src"' },
    { name: 'Glob', input: { pattern: '*.ts' }, expected: 'pattern: "*.ts"' },
    { name: 'WebFetch', input: { url: 'https://a' }, expected: 'https://a' },
    { name: 'WebSearch', input: { query: 'q' }, expected: 'q' },
    { name: 'Task', input: { prompt: 'p'.repeat(130) }, expected: 'p'.repeat(120) },
    { name: 'patch', input: { changes: [{ path: '/w/a.ts' }] }, expected: 'a.ts' },
    { name: 'patch', input: { changes: [{}, {}, {}] }, expected: '3 arquivos' },
    { name: 'patch', input: { changes: 'x' }, expected: '0 arquivos' },
    { name: 'Edit', input: { file_path: '/w/src/main.ts' }, expected: 'src/main.ts' },
    { name: 'NotebookEdit', input: { notebook_path: '/outro/n.ipynb' }, expected: '/outro/n.ipynb' },
    { name: 'mcp__logs__tail', input: { lines: 5, card: 'c'.repeat(101) }, expected: `${'c'.repeat(100)}…` },
    { name: 'Desconhecida', input: 'não é objeto', expected: '' },
  ])('$name $input', ({ name, input, expected }) => {
    expect(toolArguments(name, input, '/w')).toBe(expected);
  });
});

describe('relativePath', () => {
  it.each([
    { path: '/w/src/a.ts', cwd: '/w', expected: 'src/a.ts' },
    { path: '/W/Src/a.ts', cwd: '/w/', expected: 'Src/a.ts' },
    { path: '/work/a.ts', cwd: '/w', expected: '/work/a.ts' },
    { path: 'C:\\p\\a.ts', cwd: 'C:\\p', expected: 'a.ts' },
    { path: '/w/a.ts', cwd: '', expected: '/w/a.ts' },
  ])('$path in $cwd', ({ path, cwd, expected }) => {
    expect(relativePath(path, cwd)).toBe(expected);
  });
});
