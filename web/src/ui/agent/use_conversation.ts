// The conversation of one instance: every event is applied at once to a
// working list, and the screen takes the list at most once per display frame.
import { useEffect, useState } from 'react';
import { conversationStep, EMPTY_CONVERSATION, type ConversationMessage } from '../../core/agent/conversation';
import { alreadyHeld, type KeptConversation } from '../../core/agent/conversation_take';
import { onReconnect } from '../../core/commands/bridge';
import { onAgentEvent } from '../../core/commands/events';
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
    // A session taken up starts from its kept events; a live event sent after
    // them but numbered within them is one they hold already.
    let through = 0;
    const fromKept = (kept: KeptConversation) => {
      through = kept.through;
      return kept.events.slice(kept.conversationFrom).reduce(conversationStep, EMPTY_CONVERSATION);
    };
    working = fromKept(keptConversation(store.getState(), id));
    setMessages(working.messages);
    // A new connection may reach a later run, whose events are numbered anew.
    const stopReconnect = onReconnect(() => void (through = 0));
    const stopEvents = onAgentEvent((event) => {
      if (event.instanceId !== id || alreadyHeld(event, through)) return;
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
      stopReconnect();
      stopEvents();
      stopReset();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [store, id]);
  return messages;
}
