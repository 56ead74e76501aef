// The conversation of one instance: every event is applied at once to a
// working list, and the screen takes the list at most once per display frame.
import { useEffect, useState } from 'react';
import { conversationStep, EMPTY_CONVERSATION, type ConversationMessage } from '../../core/agent/conversation';
import { onAgentEvent } from '../../core/commands/events';
import type { AgentEvent } from '../../core/commands/events';
import { keptConversation, onConversationReset } from '../../core/state/instance_resets';
import { useAppStore } from '../app_context';

export function useConversation(id: string): ConversationMessage[] {
  const store = useAppStore();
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
    // A session taken up after the page loaded again starts from its kept events.
    const fromKept = (kept: AgentEvent[]) => kept.reduce(conversationStep, EMPTY_CONVERSATION);
    working = fromKept(keptConversation(store.getState(), id));
    setMessages(working.messages);
    const stopEvents = onAgentEvent((event) => {
      if (event.instanceId !== id) return;
      const next = conversationStep(working, event);
      if (next === working) return;
      working = next;
      changed();
    });
    const stopReset = onConversationReset(store, id, (kept) => {
      working = fromKept(kept);
      changed();
    });
    return () => {
      stopEvents();
      stopReset();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [store, id]);
  return messages;
}
