// The parts of the composer's text shown marked: a leading slash command and
// every "@" reference.
import { SLASH_COMMANDS } from './slash_commands';

export interface FieldPart {
  text: string;
  marked: boolean;
}

const LEADING_COMMAND = new RegExp(`^/(?:${SLASH_COMMANDS.map((command) => command.name).join('|')})(?=\\s|$)`, 'i');
const REFERENCE = /(^|\s)(@\S*)/g;

export function fieldParts(text: string): FieldPart[] {
  const marks: [number, number][] = [];
  const command = LEADING_COMMAND.exec(text);
  if (command) marks.push([0, command[0].length]);
  for (const found of text.matchAll(REFERENCE)) {
    const start = (found.index ?? 0) + found[1].length;
    if (start >= (marks[0]?.[1] ?? 0)) marks.push([start, start + found[2].length]);
  }
  const parts: FieldPart[] = [];
  let at = 0;
  for (const [start, end] of marks) {
    if (start > at) parts.push({ text: text.slice(at, start), marked: false });
    parts.push({ text: text.slice(start, end), marked: true });
    at = end;
  }
  if (at < text.length) parts.push({ text: text.slice(at), marked: false });
  return parts;
}
