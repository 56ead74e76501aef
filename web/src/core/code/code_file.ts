// What the viewer shows of a file: its content message, the grammar its
// extension picks, the class of each diff line and the search's heading.
import { counted } from '../text';

export interface CodeFile {
  path: string;
  kind: 'text' | 'binary' | 'large';
  text: string;
  size: number;
  modified: number;
  sensitive: boolean;
}

export interface CodeMark {
  line: number;
  mark: 'modified' | 'added' | 'deleted';
}

export interface CodeDiff {
  tracked: boolean;
  untracked: boolean;
  diff: string;
  marks: CodeMark[];
}

export interface CodeMatch {
  path: string;
  line: number;
  text: string;
}

export type Grammar = 'ts' | 'tsx' | 'jsx' | 'js' | 'rust' | 'python' | 'css' | 'html' | 'json' | 'markdown' | 'plain';

const GRAMMARS: readonly [Grammar, readonly string[]][] = [
  ['ts', ['ts', 'mts', 'cts']],
  ['tsx', ['tsx']],
  ['jsx', ['jsx']],
  ['js', ['js', 'mjs', 'cjs']],
  ['rust', ['rs']],
  ['python', ['py']],
  ['css', ['css', 'scss', 'less']],
  ['html', ['html', 'htm', 'vue', 'svelte']],
  ['json', ['json', 'jsonc']],
  ['markdown', ['md', 'mdx', 'markdown']],
];

export function grammarOf(path: string): Grammar {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  const extension = dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  return GRAMMARS.find(([, extensions]) => extensions.includes(extension))?.[0] ?? 'plain';
}

// Why a file's text is not shown, or none when it is.
export function contentMessage(file: CodeFile): string | null {
  if (file.kind === 'binary') return 'Arquivo binário: o conteúdo não é mostrado.';
  if (file.kind === 'large') return `Arquivo com ${(file.size / (1024 * 1024)).toFixed(1)} MB: acima de 2 MB, o conteúdo não é mostrado.`;
  return null;
}

export function diffLineClass(line: string): string {
  if (line.startsWith('@@')) return 'hunk';
  if (line.startsWith('+') && !line.startsWith('+++')) return 'added';
  if (line.startsWith('-') && !line.startsWith('---')) return 'removed';
  return '';
}

// The toolbar's note on the file's changes.
export function changeNote(diff: CodeDiff | null): string {
  if (!diff) return '';
  if (diff.untracked) return 'novo, fora do git';
  if (!diff.tracked || diff.marks.length === 0) return '';
  return counted(diff.marks.length, 'trecho alterado', 'trechos alterados');
}

export function hitsHeading(hits: readonly CodeMatch[] | null): string {
  if (hits === null) return 'Buscando…';
  if (hits.length === 0) return 'Nada encontrado';
  return counted(hits.length, 'resultado', 'resultados');
}

// The line a remembered jump goes to, within the text.
export const clampLine = (line: number, lines: number) => Math.min(Math.max(1, Math.floor(line) || 1), Math.max(1, lines));
