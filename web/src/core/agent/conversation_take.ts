// Taking up an instance's conversation from the back end's log while its live
// events go on. The log is read under the coordinator's lock and the events
// are sent after it is released, so an event the log was read too early to
// hold can reach the page before the answer, and one it holds after it. The
// answer's `through` tells them apart: the log holds what every event
// numbered up to it did, and nothing of a later one.
import { agent_conversation } from '../commands/agents';
import { onAgentEvent, type AgentEvent } from '../commands/events';

export interface KeptConversation {
  // Oldest first: the log's events, then the live ones it lacks.
  events: AgentEvent[];
  // The conversation is made of the events from this index on.
  conversationFrom: number;
  // A live event numbered up to this one is in `events` already.
  through: number;
}

export const NO_CONVERSATION: KeptConversation = { events: [], conversationFrom: 0, through: 0 };

// Whether a live event is one a conversation taken up through `through`
// already holds (a kept copy or an unnumbered event never is).
export function alreadyHeld(event: AgentEvent, through: number): boolean {
  const seq = event.seq ?? 0;
  return seq > 0 && seq <= through;
}

// Asks for the kept conversation and gives it to `apply`, with the instance's
// live events that crossed the answer on the way, in the same task as the
// answer: no event can fall between them.
export async function conversationTake(id: string, apply: (kept: KeptConversation) => void): Promise<void> {
  const crossed: AgentEvent[] = [];
  const stop = onAgentEvent((event) => {
    if (event.instanceId === id) crossed.push(event);
  });
  try {
    const kept = await agent_conversation(id);
    apply({ ...kept, events: [...kept.events, ...crossed.filter((event) => !alreadyHeld(event, kept.through))] });
  } finally {
    stop();
  }
}
