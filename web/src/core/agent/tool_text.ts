// Shared reads for tool calls: input fields, line splitting, relative paths and
// counted words.
export type Fields = Record<string, unknown>;

export const asFields = (value: unknown): Fields =>
  value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Fields) : {};

// The first of the named fields that holds a non-empty text.
export function textField(fields: Fields, ...names: string[]): string {
  for (const name of names) {
    const value = fields[name];
    if (typeof value === 'string' && value !== '') return value;
  }
  return '';
}

export function splitLines(text: unknown): string[] {
  if (typeof text !== 'string' || text === '') return [];
  return text.replace(/\r\n/g, '\n').replace(/\n$/, '').split('\n');
}

// Both separators count, so paths from any tool compare alike.
const normalised = (path: string) => path.replace(/\\/g, '/').replace(/\/+$/, '');

export function relativePath(path: string, cwd: string): string {
  const full = normalised(path);
  const folder = normalised(cwd);
  if (folder === '' || !full.toLowerCase().startsWith(`${folder.toLowerCase()}/`)) return path;
  return full.slice(folder.length + 1);
}

const WORDS = {
  linha: 'linhas',
  arquivo: 'arquivos',
  resultado: 'resultados',
} as const;

export const counted = (count: number, word: keyof typeof WORDS) => `${count} ${count === 1 ? word : WORDS[word]}`;
