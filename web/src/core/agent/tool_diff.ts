// Diff lines of a tool call from the three shapes edits arrive in: hunks,
// unified diff text, or the old and new strings of the input.
import { asFields, counted, splitLines, textField } from './tool_text';

export interface DiffLine {
  kind: 'add' | 'del' | 'ctx' | 'gap';
  text: string;
  number?: number;
}

const GAP: DiffLine = { kind: 'gap', text: '⋮' };

// Numbers one hunk's body from its two start lines.
function hunkLines(body: readonly string[], oldStart: number, newStart: number): DiffLine[] {
  let oldLine = oldStart;
  let newLine = newStart;
  const lines: DiffLine[] = [];
  for (const line of body) {
    const text = line.slice(1);
    if (line.startsWith('\\')) continue;
    if (line.startsWith('+')) lines.push({ kind: 'add', text, number: newLine++ });
    else if (line.startsWith('-')) lines.push({ kind: 'del', text, number: oldLine++ });
    else {
      lines.push({ kind: 'ctx', text, number: newLine });
      oldLine++;
      newLine++;
    }
  }
  return lines;
}

const withGaps = (groups: DiffLine[][]): DiffLine[] => groups.flatMap((group, index) => (index > 0 ? [GAP, ...group] : group));

export function linesFromHunks(hunks: readonly unknown[]): DiffLine[] {
  return withGaps(
    hunks.map((hunk) => {
      const fields = asFields(hunk);
      const body = Array.isArray(fields.lines) ? fields.lines.map(String) : [];
      return hunkLines(body, Number(fields.oldStart) || 0, Number(fields.newStart) || 0);
    }),
  );
}

const allAdded = (lines: readonly string[]): DiffLine[] =>
  lines.map((text, index) => ({ kind: 'add', text, number: index + 1 }));

const HUNK_HEADER = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

export function linesFromUnified(text: unknown, added = false): DiffLine[] {
  const lines = splitLines(text);
  if (added || !lines.some((line) => line.startsWith('@@'))) return allAdded(lines);
  const hunks: { oldStart: number; newStart: number; body: string[] }[] = [];
  for (const line of lines) {
    const header = HUNK_HEADER.exec(line);
    if (header) hunks.push({ oldStart: Number(header[1]), newStart: Number(header[2]), body: [] });
    else hunks.at(-1)?.body.push(line);
  }
  return withGaps(hunks.map(({ body, oldStart, newStart }) => hunkLines(body, oldStart, newStart)));
}

export function linesFromEdits(rawInput: unknown): DiffLine[] {
  const input = asFields(rawInput);
  const edits = Array.isArray(input.edits) ? input.edits : [input];
  return withGaps(
    edits.map((edit) => {
      const fields = asFields(edit);
      return [
        ...splitLines(textField(fields, 'old_string', 'oldString')).map((text): DiffLine => ({ kind: 'del', text })),
        ...splitLines(textField(fields, 'new_string', 'newString')).map((text): DiffLine => ({ kind: 'add', text })),
      ];
    }),
  );
}

export function diffSummary(lines: readonly DiffLine[]): string {
  const added = lines.filter((line) => line.kind === 'add').length;
  const removed = lines.filter((line) => line.kind === 'del').length;
  if (added && removed) return `Adicionou ${counted(added, 'linha')}, removeu ${counted(removed, 'linha')}`;
  if (added) return `Adicionou ${counted(added, 'linha')}`;
  if (removed) return `Removeu ${counted(removed, 'linha')}`;
  return 'Sem alterações de conteúdo';
}
