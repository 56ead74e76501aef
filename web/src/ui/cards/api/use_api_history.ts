// The card's calls of this run: loaded once, then each kestrova-api event of
// the card put first; agent calls not yet seen are counted.
import { useCallback, useEffect, useRef, useState } from 'react';
import { historyAdd, type ApiCallLogEntry, type ApiHistoryView } from '../../../core/api/api_card_model';
import { isShell } from '../../../core/commands/bridge';
import { api_history, api_history_clear } from '../../../core/commands/cards';
import { onApiEvent } from '../../../core/commands/events';

export function useApiHistory(cardId: string, historyOpen: boolean) {
  const [view, setView] = useState<ApiHistoryView>({ entries: [], unseen: 0 });
  const open = useRef(historyOpen);
  open.current = historyOpen;

  useEffect(() => {
    if (!isShell()) return undefined;
    let live = true;
    api_history<ApiCallLogEntry>(cardId)
      .then((entries) => live && setView((current) => ({ ...current, entries: entries.slice(0, 50) })))
      .catch(() => {});
    const stop = onApiEvent((payload) => {
      const { card, entry } = payload as { card: string; entry: ApiCallLogEntry };
      if (card === cardId) setView((current) => historyAdd(current, entry, open.current));
    });
    return () => {
      live = false;
      stop();
    };
  }, [cardId]);

  useEffect(() => {
    if (historyOpen) setView((current) => (current.unseen ? { ...current, unseen: 0 } : current));
  }, [historyOpen]);

  const clear = useCallback(() => {
    setView({ entries: [], unseen: 0 });
    api_history_clear(cardId).catch(() => {});
  }, [cardId]);

  return { ...view, clear };
}
