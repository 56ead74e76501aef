// What a log card's view does with the lines the back end sends: keeps the
// newest, classifies them and picks the ones to show.

export interface LogLine {
  seq: number;
  text: string;
}

export type LineClass = 'mark' | 'error' | 'warn' | '';

export const KEPT_LINES = 5000;
export const SHOWN_LINES = 1500;
export const DEFAULT_ERRORS = 'error|exception|fatal|panic|traceback|failed';
const WARN_WORDS = ['warn', 'deprecated'];

// The card's error words, trimmed and lower-cased; the default when blank.
export function errorWords(errors: string): string[] {
  const pattern = errors.trim() === '' ? DEFAULT_ERRORS : errors;
  return pattern
    .split('|')
    .map((word) => word.trim().toLowerCase())
    .filter((word) => word !== '');
}

export function lineClass(text: string, words: readonly string[]): LineClass {
  if (text.startsWith('── ')) return 'mark';
  const lower = text.toLowerCase();
  if (words.some((word) => lower.includes(word))) return 'error';
  if (WARN_WORDS.some((word) => lower.includes(word))) return 'warn';
  return '';
}

// The kept lines after new ones arrive: the newest 5,000.
export function appendLines(kept: readonly LogLine[], added: readonly LogLine[]): LogLine[] {
  const all = kept.concat(added);
  return all.length > KEPT_LINES ? all.slice(all.length - KEPT_LINES) : all;
}

export interface ShownLines {
  lines: LogLine[];
  errors: number;
}

// The newest 1,500 lines holding the filter (case-insensitive) and, with
// `errorsOnly`, only error lines; `errors` counts the error lines of all kept.
export function shownLines(
  kept: readonly LogLine[],
  filter: string,
  errorsOnly: boolean,
  words: readonly string[],
): ShownLines {
  const needle = filter.trim().toLowerCase();
  let errors = 0;
  const shown: LogLine[] = [];
  for (const line of kept) {
    const isError = lineClass(line.text, words) === 'error';
    if (isError) errors++;
    if (needle !== '' && !line.text.toLowerCase().includes(needle)) continue;
    if (errorsOnly && !isError) continue;
    shown.push(line);
  }
  return { lines: shown.length > SHOWN_LINES ? shown.slice(shown.length - SHOWN_LINES) : shown, errors };
}
