// What a tool call's block shows under its head line.
import type { ToolCall } from './conversation';
import { diffSummary, linesFromEdits, linesFromHunks, linesFromUnified, type DiffLine } from './tool_diff';
import { asFields, counted, relativePath, splitLines, textField, type Fields } from './tool_text';

export const COLLAPSED_DIFF_LINES = 18;
export const COLLAPSED_OUTPUT_LINES = 5;

export type Preview =
  | { type: 'diff'; summary: string; lines: DiffLine[]; files?: { path: string; lines: DiffLine[] }[] }
  | { type: 'output'; summary?: string; lines: string[] }
  | { type: 'todos'; todos: { text: string; status: string }[] }
  | { type: 'summary'; summary: string };

export type ToolState = 'pending' | 'failed' | 'done';

export const toolState = (call: ToolCall): ToolState =>
  call.result === undefined ? 'pending' : call.result.error ? 'failed' : 'done';

const diff = (lines: DiffLine[]): Preview => ({ type: 'diff', summary: diffSummary(lines), lines });

const hunksOf = (result: Fields | undefined) =>
  Array.isArray(result?.patch) && result.patch.length > 0 ? result.patch : null;

function editPreview(input: Fields, result: Fields | undefined): Preview {
  const hunks = hunksOf(result);
  if (hunks) return diff(linesFromHunks(hunks));
  if (typeof result?.diff === 'string' && result.diff !== '') return diff(linesFromUnified(result.diff));
  return diff(linesFromEdits(input));
}

function writePreview(input: Fields, result: Fields | undefined, cwd: string): Preview {
  const hunks = hunksOf(result);
  if (hunks && result?.writeType !== 'create') return diff(linesFromHunks(hunks));
  const lines = linesFromUnified(textField(input, 'content'), true);
  const path = relativePath(textField(input, 'file_path', 'filePath'), cwd);
  return { type: 'diff', summary: `Escreveu ${counted(lines.length, 'linha')} em ${path}`, lines };
}

function patchPreview(input: Fields, cwd: string): Preview {
  const changes = (Array.isArray(input.changes) ? input.changes : []).map(asFields);
  const files = changes.map((change) => ({
    path: relativePath(textField(change, 'path'), cwd),
    lines: linesFromUnified(change.diff, change.kind === 'add'),
  }));
  const lines = files.flatMap((file) => file.lines);
  return { ...(diff(lines) as Extract<Preview, { type: 'diff' }>), ...(files.length >= 2 && { files }) };
}

const nonBlank = (text: unknown) => splitLines(text).filter((line) => line.trim() !== '').length;
const countOr = (value: unknown, fallback: number) => (typeof value === 'number' ? value : fallback);

export function toolPreview(call: ToolCall, cwd: string): Preview | null {
  const name = call.name.toLowerCase();
  const input = asFields(call.input);
  const result = call.result;
  if (result?.error) return { type: 'output', summary: 'Erro', lines: splitLines(textField(result, 'text') || 'A ferramenta falhou.') };
  if (name === 'edit' || name === 'multiedit' || name === 'notebookedit') return editPreview(input, result);
  if (name === 'write') return writePreview(input, result, cwd);
  if (name === 'patch') return patchPreview(input, cwd);
  if (!result) return null;
  const text = textField(result, 'text');
  switch (name) {
    case 'todowrite':
      return {
        type: 'todos',
        todos: (Array.isArray(input.todos) ? input.todos : []).map(asFields).map((todo) => ({
          text: textField(todo, 'content', 'activeForm'),
          status: textField(todo, 'status'),
        })),
      };
    case 'read':
    case 'read_project_file':
      return { type: 'summary', summary: `Leu ${counted(countOr(result.lines, splitLines(text).length), 'linha')}` };
    case 'grep':
    case 'glob':
    case 'list':
    case 'ls':
    case 'list_project_files':
      return { type: 'summary', summary: `Encontrou ${counted(countOr(result.files, nonBlank(text)), 'resultado')}` };
    case 'bash':
      return { type: 'output', lines: splitLines(text), ...(text.trim() === '' && { summary: '(sem saída)' }) };
    default:
      return splitLines(text).length > 0 ? { type: 'output', lines: splitLines(text) } : { type: 'summary', summary: 'Concluído' };
  }
}

// How many lines the collapsed block leaves out.
export function hiddenLines(preview: Preview | null): number {
  if (preview?.type === 'diff') return Math.max(0, preview.lines.length - COLLAPSED_DIFF_LINES);
  if (preview?.type === 'output') return Math.max(0, preview.lines.length - COLLAPSED_OUTPUT_LINES);
  return 0;
}
