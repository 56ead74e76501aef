// Small boards for the tests: columns by name, cards by title and column name.
import type { Board, Card } from '../board/types';

const USER = { agent: '', name: '' };

export function testCard(id: string, column: string, extra: Partial<Card> = {}): Card {
  return { id, title: id, description: '', priority: 'medium', column, assignee: '', author: USER, created: 0, task: '', comments: [], history: [], ...extra };
}

// `columns`: each column's id with the ids of its cards, left to right; the
// cards interleave in the board's list to show that only their order within a
// column counts.
export function testBoard(columns: Record<string, string[]>): Board {
  const lists = Object.entries(columns);
  const cards: Card[] = [];
  const longest = Math.max(0, ...lists.map(([, ids]) => ids.length));
  for (let i = 0; i < longest; i++) for (const [column, ids] of lists) if (ids[i]) cards.push(testCard(ids[i], column));
  return { columns: lists.map(([id]) => ({ id, name: id, final: false })), cards };
}
