// The board of one workspace as the back end last gave it: read as the screen
// opens, replaced by every board event for the workspace and by the answer to
// each of the screen's own edits.
import { useCallback, useEffect, useState } from 'react';
import type { Board, BoardAction, BoardEvent } from '../../core/board/types';
import { board_get, board_update } from '../../core/commands/storage';
import { errorText } from '../../core/error_text';
import { onBoardEvent } from '../../core/commands/events';

export interface BoardState {
  // Absent while loading or after a failed load.
  board: Board | undefined;
  error: string;
  // Sends one edit; false, with the refusal shown, when the back end refused it.
  act(action: BoardAction): Promise<boolean>;
}

// The screen is made anew for each workspace, so `workspace` stays the same
// for the life of the hook.
export function useBoard(workspace: string, notify: (text: string) => void): BoardState {
  const [board, setBoard] = useState<Board>();
  const [error, setError] = useState('');

  useEffect(() => {
    let current = true;
    board_get<Board>(workspace).then(
      (loaded) => current && setBoard(loaded),
      (failure: unknown) => current && setError(`Não foi possível abrir o quadro: ${errorText(failure)}`),
    );
    const stop = onBoardEvent((payload) => {
      const event = payload as BoardEvent;
      if (current && event.workspace === workspace) setBoard(event.board);
    });
    return () => {
      current = false;
      stop();
    };
  }, [workspace]);

  const act = useCallback(
    async (action: BoardAction) => {
      try {
        setBoard(await board_update<Board>(workspace, action as unknown as Record<string, unknown>));
        return true;
      } catch (failure) {
        notify(errorText(failure));
        return false;
      }
    },
    [workspace, notify],
  );

  return { board, error, act };
}
