// /resume: the session picker's state while it lists the instance's earlier
// conversations, and the switch to the chosen one.
import { useCallback, useState } from 'react';
import { conversationSummaries, type ConversationSummary } from '../../core/agent/session_picker';
import { listConversations } from '../../core/agent/agent_waits';
import { agent_resume } from '../../core/commands/agents';
import { errorText } from '../../core/error_text';

export interface ResumePicker {
  query: string;
  sessions?: ConversationSummary[];
  current: string;
  error: string;
}

export function useResumePicker(id: string, setError: (text: string) => void) {
  const [picker, setPicker] = useState<ResumePicker | null>(null);

  const open = useCallback(
    (query: string) => {
      const shown: ResumePicker = { query, current: '', error: '' };
      setPicker(shown);
      // A list that arrives after the picker closed, or for a newer one, is dropped.
      const settle = (next: Partial<ResumePicker>) => setPicker((now) => (now === shown ? { ...shown, ...next } : now));
      listConversations(id).then(
        ({ items, current }) => settle({ sessions: conversationSummaries(items), current }),
        (error) => settle({ sessions: [], error: errorText(error) }),
      );
    },
    [id],
  );
  const close = useCallback(() => setPicker(null), []);
  const pick = useCallback(
    async (item: ConversationSummary) => {
      setPicker(null);
      try {
        await agent_resume(id, item.id);
        setError('');
      } catch (error) {
        setError(errorText(error));
      }
    },
    [id, setError],
  );
  return { picker, open, close, pick };
}
