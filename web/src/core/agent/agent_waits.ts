// Promises built on kestrova-agent: waiting for an instance to become idle and
// listing its conversations.
import { agent_sessions } from '../commands/agents';
import { onAgentEvent, type AgentEvent } from '../commands/events';

export const IDLE_WAIT_MS = 90_000;
export const SESSIONS_WAIT_MS = 20_000;

// Resolves through `settle` on the first matching event or after `ms`; the
// subscription ends in every case.
function awaitAgentEvent<T>(
  ms: number,
  onEvent: (event: AgentEvent, settle: (outcome: () => T) => void) => void,
  onTimeout: () => T,
): { promise: Promise<T>; settle: (outcome: () => T) => void } {
  let settle!: (outcome: () => T) => void;
  const promise = new Promise<T>((resolve, reject) => {
    let done = false;
    settle = (outcome) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      unsubscribe();
      try {
        resolve(outcome());
      } catch (error) {
        reject(error);
      }
    };
    const timer = setTimeout(() => settle(onTimeout), ms);
    const unsubscribe = onAgentEvent((event) => onEvent(event, settle));
  });
  return { promise, settle };
}

// true on the state "idle"; false on "error", "closed" or after 90 seconds.
export function waitUntilIdle(instanceId: string): Promise<boolean> {
  return awaitAgentEvent<boolean>(
    IDLE_WAIT_MS,
    (event, settle) => {
      if (event.instanceId !== instanceId) return;
      if (event.kind === 'state' && event.payload.state === 'idle') settle(() => true);
      else if (event.kind === 'error' || event.kind === 'closed') settle(() => false);
    },
    () => false,
  ).promise;
}

export interface Conversations {
  items: unknown[];
  current: string;
}

export function listConversations(instanceId: string): Promise<Conversations> {
  const { promise, settle } = awaitAgentEvent<Conversations>(
    SESSIONS_WAIT_MS,
    (event, settle) => {
      if (event.instanceId !== instanceId || event.kind !== 'sessions') return;
      const { items, current, error } = event.payload;
      settle(() => {
        if (error) throw String(error);
        return { items: Array.isArray(items) ? items : [], current: current ? String(current) : '' };
      });
    },
    () => {
      throw 'A CLI não respondeu com a lista de conversas.';
    },
  );
  agent_sessions(instanceId).catch((error: unknown) =>
    settle(() => {
      throw error;
    }),
  );
  return promise;
}
