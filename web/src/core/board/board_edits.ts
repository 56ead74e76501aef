// Sending the board screen's edits. An edit that only adds (a card, a column,
// a comment) needs nothing of the board as stored: made while the program
// cannot be reached, it waits in the page and is sent, in the order made, once
// the program answers again, as the page's other changes are. Any other edit
// acts on the board as the page last saw it and is refused meanwhile.
import { offline, whenConnected } from '../commands/bridge';
import { board_update } from '../commands/storage';
import type { Board, BoardAction } from './types';

const ADDING: ReadonlySet<BoardAction['type']> = new Set(['createCard', 'addColumn', 'comment']);

// The edits waiting for the program, and the last of them, which the next one follows.
let waiting = 0;
let last: Promise<unknown> = Promise.resolve();

export interface SentBoardEdit {
  // The edit waits in the page until the program answers again.
  kept: boolean;
  // The board as the program left it, or its refusal.
  answer: Promise<Board>;
}

export function boardEditSend(workspace: string, action: BoardAction): SentBoardEdit {
  const send = () => board_update<Board>(workspace, action as unknown as Record<string, unknown>);
  if (!ADDING.has(action.type) || (!offline() && waiting === 0)) return { kept: false, answer: send() };
  waiting++;
  const answer = last.then(whenConnected).then(send);
  last = answer.catch(() => {}).finally(() => waiting--);
  return { kept: offline(), answer };
}

// Whether some edit still waits in the page for the program.
export const boardEditsWaiting = (): boolean => waiting > 0;
