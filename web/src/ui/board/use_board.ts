// The board of one workspace as the back end last gave it: read as the screen
// opens and again on a new connection (the events sent while the page was away
// never reached it), replaced by every board event for the workspace and by
// the answer to each of the screen's own edits.
import { useCallback, useEffect, useState } from 'react';
import { boardEditSend } from '../../core/board/board_edits';
import type { Board, BoardAction, BoardEvent } from '../../core/board/types';
import { KEPT_OFFLINE, onReconnect } from '../../core/commands/bridge';
import { board_get } from '../../core/commands/storage';
import { errorText } from '../../core/error_text';
import { onBoardEvent } from '../../core/commands/events';

export interface BoardState {
  // Absent while loading or after a failed load.
  board: Board | undefined;
  error: string;
  // Sends one edit; false, with the refusal shown, when the back end refused it.
  // An edit kept for the program's return counts as made.
  act(action: BoardAction): Promise<boolean>;
}

// The screen is made anew for each workspace, so `workspace` stays the same
// for the life of the hook. `notify` shows a refusal, `tell` a word on an edit kept.
export function useBoard(workspace: string, notify: (text: string) => void, tell: (text: string) => void): BoardState {
  const [board, setBoard] = useState<Board>();
  const [error, setError] = useState('');

  useEffect(() => {
    let current = true;
    // An event heard after a read was asked is as new as its answer, or newer.
    let heard = 0;
    const read = (first: boolean) => {
      const asked = heard;
      board_get<Board>(workspace).then(
        (loaded) => {
          if (!current || heard !== asked) return;
          setBoard(loaded);
          setError('');
        },
        // A read again that fails leaves the board shown.
        (failure: unknown) => current && first && setError(`Não foi possível abrir o quadro: ${errorText(failure)}`),
      );
    };
    read(true);
    const stopEvents = onBoardEvent((payload) => {
      const event = payload as BoardEvent;
      if (!current || event.workspace !== workspace) return;
      heard++;
      setBoard(event.board);
    });
    const stopReconnect = onReconnect(() => read(false));
    return () => {
      current = false;
      stopEvents();
      stopReconnect();
    };
  }, [workspace]);

  const act = useCallback(
    async (action: BoardAction) => {
      const { kept, answer } = boardEditSend(workspace, action);
      if (kept) {
        tell(KEPT_OFFLINE);
        // The board event of the program's answer shows it.
        answer.catch((failure: unknown) => notify(errorText(failure)));
        return true;
      }
      try {
        setBoard(await answer);
        return true;
      } catch (failure) {
        notify(errorText(failure));
        return false;
      }
    },
    [workspace, notify, tell],
  );

  return { board, error, act };
}
