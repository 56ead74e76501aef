// The agent events the shell keeps for the link panel.
import type { AgentEvent } from '../commands/events';

export const AGENT_HISTORY_LIMIT = 160;

// Streaming and bookkeeping kinds that would crowd out the flow's steps.
const UNKEPT_KINDS = new Set(['text', 'diagnostic', 'tool', 'tool_use', 'tool_result', 'card', 'state', 'session', 'account']);

export function historyWith(history: AgentEvent[], event: AgentEvent): AgentEvent[] {
  if (UNKEPT_KINDS.has(event.kind)) return history;
  const next = [...history, event];
  return next.length > AGENT_HISTORY_LIMIT ? next.slice(next.length - AGENT_HISTORY_LIMIT) : next;
}
