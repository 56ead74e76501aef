// A workspace's kanban board as the back end returns it, and the edits the
// board screen sends. The page never changes a board by itself.
export type Priority = 'low' | 'medium' | 'high';

// Who created or changed something; an empty `agent` is the user.
export interface Author {
  agent: string;
  name: string;
}

export interface Column {
  id: string;
  name: string;
  final: boolean;
}

export interface Comment {
  id: string;
  author: Author;
  text: string;
  at: number;
}

// A move between columns, by the columns' names at the time.
export interface Movement {
  from: string;
  to: string;
  author: Author;
  at: number;
}

export interface Card {
  id: string;
  title: string;
  description: string;
  priority: Priority | string;
  column: string;
  assignee: string;
  author: Author;
  created: number;
  task: string;
  comments: Comment[];
  history: Movement[];
  // When the user last typed the title and the description (the page's edit
  // clock), and the times of edits of them a later one replaced without sight of them.
  edited?: Record<string, number>;
  replaced?: Record<string, number[]>;
}

export interface Board {
  columns: Column[];
  cards: Card[];
}

export interface CardInput {
  title?: string;
  description?: string;
  priority?: Priority;
  assignee?: string;
}

export type BoardAction =
  | { type: 'createCard'; column: string; card: { title: string } }
  // `at`: the time of the last key of the patch's typed fields; `seen`: what they were typed over.
  | { type: 'updateCard'; card: string; patch: CardInput; at?: number; seen?: CardInput }
  | { type: 'deleteCard'; card: string }
  | { type: 'moveCard'; card: string; column: string; index: number }
  | { type: 'comment'; card: string; text: string }
  | { type: 'addColumn'; name: string }
  | { type: 'renameColumn'; column: string; name: string }
  | { type: 'moveColumn'; column: string; index: number }
  | { type: 'setFinal'; column: string }
  | { type: 'deleteColumn'; column: string; destination?: string };

// The board event's payload.
export interface BoardEvent {
  workspace: string;
  board: Board;
}

export const isAgentAuthor = (author: Author): boolean => author.agent !== '';

export const columnCards = (board: Board, column: string): Card[] => board.cards.filter((card) => card.column === column);
