// The conversation of one instance: every event is applied at once to a
// working list, and the screen takes the list at most once per display frame.
import { useEffect, useState } from 'react';
import { conversationStep, EMPTY_CONVERSATION, type ConversationMessage } from '../../core/agent/conversation';
import { onAgentEvent } from '../../core/events';
import { onBus } from '../event_bus';

export function useConversation(id: string): ConversationMessage[] {
  const [messages, setMessages] = useState<ConversationMessage[]>([]);
  useEffect(() => {
    let working = EMPTY_CONVERSATION;
    let frame = 0;
    const publish = () => {
      frame = 0;
      setMessages(working.messages);
    };
    const changed = () => {
      if (!frame) frame = requestAnimationFrame(publish);
    };
    setMessages([]);
    const stopEvents = onAgentEvent((event) => {
      if (event.instanceId !== id) return;
      const next = conversationStep(working, event);
      if (next === working) return;
      working = next;
      changed();
    });
    const stopReset = onBus<string>('conversation-reset', (target) => {
      if (target !== id) return;
      working = EMPTY_CONVERSATION;
      changed();
    });
    return () => {
      stopEvents();
      stopReset();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [id]);
  return messages;
}
