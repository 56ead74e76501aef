// Global search over the in-memory model: instances, board cards with their
// comments, notes and group chats of every workspace, matched without accents
// or case, grouped and ranked.
import type { ChatCard, NoteCard, Workspace } from '../model/types';

export type SearchKind = 'instance' | 'card' | 'note' | 'chat';

// The groups in display order, with their headings.
export const SEARCH_GROUPS: readonly { kind: SearchKind; heading: string }[] = [
  { kind: 'instance', heading: 'Instâncias' },
  { kind: 'card', heading: 'Cards do quadro' },
  { kind: 'note', heading: 'Notas' },
  { kind: 'chat', heading: 'Chats em grupo' },
];

export const HITS_PER_GROUP = 6;

// The parts of a board the search reads.
export interface SearchBoard {
  columns: { id: string; name: string }[];
  cards: { id: string; title: string; description: string; column: string; comments?: { text: string }[] }[];
}

export interface SearchEntry {
  kind: SearchKind;
  workspace: string;
  id: string;
  title: string;
  detail: string;
  // The texts searched, the title's field first.
  fields: string[];
}

export interface SearchHit {
  kind: SearchKind;
  workspace: string;
  id: string;
  title: string;
  detail: string;
}

export function search_normalize(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

// Room kept before and after a match in a snippet, and a snippet without one.
const SNIPPET_BEFORE = 35;
const SNIPPET_AFTER = 55;
const SNIPPET_PLAIN = 90;

export function search_snippet(text: string, term: string): string {
  const chars = Array.from(text.replace(/\s+/g, ' ').trim());
  // The normalised text, each of its units pointing back at the character it came from.
  let normalized = '';
  const from: number[] = [];
  chars.forEach((char, index) => {
    const unit = search_normalize(char);
    normalized += unit;
    for (let i = 0; i < unit.length; i++) from.push(index);
  });
  const at = term ? normalized.indexOf(term) : -1;
  if (at < 0) return chars.slice(0, SNIPPET_PLAIN).join('');
  const start = Math.max(0, from[at] - SNIPPET_BEFORE);
  const end = Math.min(chars.length, from[at + term.length - 1] + 1 + SNIPPET_AFTER);
  return `${start > 0 ? '…' : ''}${chars.slice(start, end).join('')}${end < chars.length ? '…' : ''}`;
}

function workspaceEntries(workspace: Workspace, board: SearchBoard | undefined): SearchEntry[] {
  const { id: ws, name } = workspace;
  const instances = workspace.nodes.map(({ id, data }) => ({
    kind: 'instance' as const,
    workspace: ws,
    id,
    title: data.name,
    detail: `${name} · ${data.role}${data.cwd ? ` · ${data.cwd}` : ''}`,
    fields: [data.name, data.role, data.cwd],
  }));
  const columns = new Map(board?.columns.map((column) => [column.id, column.name]));
  const cards = (board?.cards ?? []).map((card) => ({
    kind: 'card' as const,
    workspace: ws,
    id: card.id,
    title: card.title,
    detail: `${name} · ${columns.get(card.column) ?? ''}`,
    fields: [card.title, card.description, ...(card.comments ?? []).map((comment) => comment.text)],
  }));
  const notes = ((workspace.notes ?? []) as NoteCard[]).map((note) => ({
    kind: 'note' as const,
    workspace: ws,
    id: note.id,
    title: note.title || 'Nota sem título',
    detail: name,
    fields: [note.title, note.body],
  }));
  const chats = ((workspace.chats ?? []) as ChatCard[]).map((chat) => ({
    kind: 'chat' as const,
    workspace: ws,
    id: chat.id,
    title: chat.name,
    detail: name,
    fields: [
      chat.name,
      ...(chat.messages as { name?: string; text?: string }[]).map((message) => `${message.name ?? ''}: ${message.text ?? ''}`).reverse(),
    ],
  }));
  return [...instances, ...cards, ...notes, ...chats];
}

interface Ranked extends SearchHit {
  titleMatched: boolean;
}

function matchOf(entry: SearchEntry, terms: string[]): Ranked | null {
  const fields = entry.fields.map((field) => search_normalize(field ?? ''));
  if (!terms.every((term) => fields.some((field) => field.includes(term)))) return null;
  const [first] = terms;
  const titleMatched = fields[0].includes(first);
  const hit: Ranked = { kind: entry.kind, workspace: entry.workspace, id: entry.id, title: entry.title, detail: entry.detail, titleMatched };
  if (!titleMatched) {
    const later = fields.findIndex((field, index) => index > 0 && field.includes(first));
    if (later > 0) hit.detail = `${entry.detail} · ${search_snippet(entry.fields[later], first)}`;
  }
  return hit;
}

// The hits in display order: by group, title matches first, then those of the
// active workspace, at most six a group. `kinds` are the groups on offer.
export function search_run(
  workspaces: Workspace[],
  boards: Record<string, SearchBoard>,
  active: string,
  query: string,
  kinds: readonly SearchKind[],
): SearchHit[] {
  const terms = search_normalize(query).split(/\s+/).filter(Boolean);
  if (!terms.length) return [];
  const hits = workspaces
    .flatMap((workspace) => workspaceEntries(workspace, boards[workspace.id]))
    .filter((entry) => kinds.includes(entry.kind))
    .map((entry) => matchOf(entry, terms))
    .filter((hit): hit is Ranked => hit !== null);
  return SEARCH_GROUPS.flatMap(({ kind }) =>
    hits
      .filter((hit) => hit.kind === kind)
      // A stable sort keeps the entry order among equals.
      .sort((a, b) => Number(b.titleMatched) - Number(a.titleMatched) || Number(b.workspace === active) - Number(a.workspace === active))
      .slice(0, HITS_PER_GROUP)
      .map(({ titleMatched: _ranked, ...hit }) => hit),
  );
}
