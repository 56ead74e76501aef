// An agent event of instance i1 for reducer tables.
import type { AgentEvent } from '../commands/events';

export const agentEvent = (kind: string, payload: Record<string, unknown> = {}): AgentEvent => ({
  id: kind,
  time: 0,
  kind,
  instanceId: 'i1',
  payload,
});
