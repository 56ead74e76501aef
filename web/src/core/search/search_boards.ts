// The boards global search reads, fetched once per opening: every workspace's
// board asked for at once, through a read that never makes a board for a
// workspace that has none.
import { board_find } from '../commands/storage';
import type { SearchBoard } from './search';

// By workspace id; a failed read and a workspace without a board are left out.
export async function search_boards_fetch(workspaces: readonly string[]): Promise<Record<string, SearchBoard>> {
  const answers = await Promise.allSettled(workspaces.map((id) => board_find<SearchBoard>(id)));
  const boards: Record<string, SearchBoard> = {};
  answers.forEach((answer, index) => {
    if (answer.status === 'fulfilled' && answer.value) boards[workspaces[index]] = answer.value;
  });
  return boards;
}
