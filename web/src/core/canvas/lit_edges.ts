// Edges lit while an agent uses the card at their end: each stays lit for a
// while after the agent's last use of it.
import { cardEdgeId, MEMORY_NODE_ID, memoryEdgeId } from '../model/cards';

export const LIT_MS = 2_200;

// The edge a "card" event of an instance lights.
export const consultedEdge = (card: string, instanceId: string) =>
  card === MEMORY_NODE_ID ? memoryEdgeId(instanceId) : cardEdgeId(card, instanceId);

export interface LitTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageTimers: LitTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// `changed` hears the lit set after every change.
export function createLitEdges(changed: (lit: ReadonlySet<string>) => void, timers: LitTimers = pageTimers) {
  const timeouts = new Map<string, unknown>();
  const report = () => changed(new Set(timeouts.keys()));
  return {
    // Lights the edge, or restarts its time when it is lit.
    light(edgeId: string): void {
      const had = timeouts.has(edgeId);
      if (had) timers.clearTimeout(timeouts.get(edgeId));
      timeouts.set(
        edgeId,
        timers.setTimeout(() => {
          timeouts.delete(edgeId);
          report();
        }, LIT_MS),
      );
      if (!had) report();
    },
    stop(): void {
      timeouts.forEach((handle) => timers.clearTimeout(handle));
      timeouts.clear();
    },
  };
}
