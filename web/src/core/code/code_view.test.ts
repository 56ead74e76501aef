import { describe, expect, it } from 'vitest';
import { changeNote, clampLine, contentMessage, diffLineClass, grammarOf, hitsHeading, type CodeFile } from './code_file';
import { chosenEditor } from './code_editor_choice';
import { fenceTag, snippetReference, snippetText } from './code_snippet';
import { changeAge, codeCardName, statusKind, statusLetter } from './code_summary';
import { buildTree, foldersOf, type TreeNode } from './code_tree';

const shape = (nodes: TreeNode[]): unknown[] =>
  nodes.map((node) => (node.children ? { [node.path]: shape(node.children) } : node.path));

describe('the file tree', () => {
  it('puts folders before files at every level, each in name order', () => {
    expect(shape(buildTree(['b.ts', 'README.md', 'src/z.ts', 'src/lib/a.ts', 'src/a.ts', 'Docs/x.md', 'a.txt', 'src/item10.ts', 'src/item9.ts']))).toEqual([
      { Docs: ['Docs/x.md'] },
      { src: [{ 'src/lib': ['src/lib/a.ts'] }, 'src/a.ts', 'src/item9.ts', 'src/item10.ts', 'src/z.ts'] },
      'a.txt',
      'b.ts',
      'README.md',
    ]);
    expect(buildTree([])).toEqual([]);
  });

  it('expands every folder on a file path', () => {
    expect(foldersOf('src/lib/a.ts')).toEqual(['src', 'src/lib']);
    expect(foldersOf('a.ts')).toEqual([]);
  });
});

describe('a snippet for an agent', () => {
  it.each([
    ['src/main.rs', 3, 5, 'src/main.rs:3-5', 'rs'],
    ['src/main.rs', 4, 4, 'src/main.rs:4', 'rs'],
    ['Makefile', 1, 2, 'Makefile:1-2', ''],
    ['web/App.TSX', 1, 1, 'web/App.TSX:1', 'tsx'],
    ['.env.local', 1, 1, '.env.local:1', 'local'],
    ['notes/a.b-c', 2, 3, 'notes/a.b-c:2-3', ''],
    ['v1.2/readme', 1, 1, 'v1.2/readme:1', ''],
  ])('%s lines %i to %i: reference %s, fence %s', (path, from, to, reference, tag) => {
    expect(snippetReference(path, { from, to, text: '' })).toBe(reference);
    expect(fenceTag(path)).toBe(tag);
  });

  it('fences the selected text under its reference', () => {
    expect(snippetText('src/main.rs', { from: 3, to: 5, text: 'fn a() {\n  b();\n}' })).toBe(
      'src/main.rs:3-5\n```rs\nfn a() {\n  b();\n}\n```',
    );
    expect(snippetText('LICENSE', { from: 1, to: 1, text: 'MIT' })).toBe('LICENSE:1\n```\nMIT\n```');
  });
});

describe('a code card on the canvas', () => {
  const now = Date.UTC(2026, 0, 10, 12);
  it.each([
    [0, ''],
    [59_000, 'agora'],
    [90_000, 'há 2 min'],
    [59 * 60_000, 'há 59 min'],
    [90 * 60_000, 'há 2 h'],
    [23 * 3_600_000, 'há 23 h'],
    [24 * 3_600_000, 'há 1 dia'],
    [36 * 3_600_000, 'há 2 dias'],
  ])('a change %i ms old reads "%s"', (age, text) => {
    expect(changeAge(age === 0 ? 0 : now - age, now)).toBe(text);
  });

  it.each([
    ['??', 'U', 'novo'],
    [' M', 'M', 'modificado'],
    ['A ', 'A', 'adicionado'],
    [' D', 'D', 'apagado'],
    ['AD', 'A', 'apagado'],
    ['R ', 'R', 'renomeado'],
    ['UU', 'U', 'conflito'],
    ['MM', 'M', 'modificado'],
  ])('status "%s" shows %s as %s', (status, letter, kind) => {
    expect(statusLetter(status)).toBe(letter);
    expect(statusKind(status)).toBe(kind);
  });

  it('is named after the card, else its folder', () => {
    expect(codeCardName({ name: ' loja ', path: '/src/x' })).toBe('loja');
    expect(codeCardName({ name: '', path: '/src/api/' })).toBe('api');
  });
});

describe('a file in the viewer', () => {
  it.each([
    ['a.ts', 'ts'],
    ['a.MTS', 'ts'],
    ['a.cts', 'ts'],
    ['a.tsx', 'tsx'],
    ['a.jsx', 'jsx'],
    ['a.mjs', 'js'],
    ['src/lib.rs', 'rust'],
    ['x.py', 'python'],
    ['s.scss', 'css'],
    ['s.less', 'css'],
    ['App.vue', 'html'],
    ['p.svelte', 'html'],
    ['p.htm', 'html'],
    ['tsconfig.jsonc', 'json'],
    ['README.markdown', 'markdown'],
    ['doc.mdx', 'markdown'],
    ['Makefile', 'plain'],
    ['ts/readme', 'plain'],
    ['x.go', 'plain'],
  ])('%s is highlighted as %s', (path, grammar) => {
    expect(grammarOf(path)).toBe(grammar);
  });

  it('tells why a file is not shown', () => {
    const file = (kind: CodeFile['kind'], size = 10): CodeFile => ({ path: 'a', kind, text: '', size, modified: 1, sensitive: false });
    expect(contentMessage(file('text'))).toBeNull();
    expect(contentMessage(file('binary'))).toBe('Arquivo binário: o conteúdo não é mostrado.');
    expect(contentMessage(file('large', 3_250_000))).toBe('Arquivo com 3.1 MB: acima de 2 MB, o conteúdo não é mostrado.');
  });

  it('classes diff lines and counts changes and hits', () => {
    expect(['@@ -1 +1 @@', '+a', '+++ b/x', '-b', '--- a/x', ' c'].map(diffLineClass)).toEqual(['hunk', 'added', '', 'removed', '', '']);
    const marks = [{ line: 1, mark: 'added' as const }];
    expect(changeNote(null)).toBe('');
    expect(changeNote({ tracked: true, untracked: true, diff: '', marks })).toBe('novo, fora do git');
    expect(changeNote({ tracked: true, untracked: false, diff: 'x', marks })).toBe('1 trecho alterado');
    expect(changeNote({ tracked: true, untracked: false, diff: 'x', marks: [...marks, ...marks] })).toBe('2 trechos alterados');
    expect(changeNote({ tracked: true, untracked: false, diff: '', marks: [] })).toBe('');
    expect([null, [], [{ path: 'a', line: 0, text: '' }]].map((hits) => hitsHeading(hits))).toEqual(['Buscando…', 'Nada encontrado', '1 resultado']);
  });

  it('keeps a jump within the text', () => {
    expect([clampLine(0, 10), clampLine(4, 10), clampLine(99, 10), clampLine(3, 0)]).toEqual([1, 4, 10, 1]);
  });

  it('opens the folder with the editor of the longest repository that holds it', () => {
    const git = { enabled: true, ide: '/usr/bin/code', repoIdes: { '/src': '/usr/bin/zed', '/src/loja': '/usr/bin/cursor', '/src/lo': '/x' } };
    expect(chosenEditor(git, '/src/loja/web')).toBe('/usr/bin/cursor');
    expect(chosenEditor(git, '/src/loja')).toBe('/usr/bin/cursor');
    expect(chosenEditor(git, '/src/lojas')).toBe('/usr/bin/zed');
    expect(chosenEditor(git, '/home/x')).toBe('/usr/bin/code');
    expect(chosenEditor(undefined, '/home/x')).toBe('');
  });
});
