// Which instances wait for the user or stopped with an error, from agent
// events. An open permission request keeps its instance waiting until it is
// answered; the other marks last until the user has seen the instance.
import { flagOf, textOf } from '../agent/payload';
import type { AgentEvent, Unsubscribe } from '../commands/events';

export type AttentionMark = 'question' | 'error';
export type AttentionMap = Record<string, AttentionMark>;

export interface AttentionTracker {
  stop(): void;
  seen(instanceIds: string[]): void;
}

interface InstanceAttention {
  // Open request id to whether a background worker asked it.
  approvals: Map<string, boolean>;
  mark?: AttentionMark;
}

export function startAttentionTracker(
  publish: (map: AttentionMap) => void,
  events: (handler: (event: AgentEvent) => void) => Unsubscribe,
): AttentionTracker {
  const instances = new Map<string, InstanceAttention>();
  const of = (id: string) => {
    let entry = instances.get(id);
    if (!entry) instances.set(id, (entry = { approvals: new Map() }));
    return entry;
  };
  // Approvals a session's own turn raised end with the turn; a worker's stay open.
  const dropTurnApprovals = (entry: InstanceAttention) => {
    const before = entry.approvals.size;
    for (const [id, worker] of entry.approvals) if (!worker) entry.approvals.delete(id);
    return entry.approvals.size !== before;
  };

  const emit = () => {
    const map: AttentionMap = {};
    for (const [id, entry] of instances) {
      if (entry.approvals.size) map[id] = 'question';
      else if (entry.mark) map[id] = entry.mark;
    }
    publish(map);
  };

  // Whether the event is one the tracker handles and the map must go out.
  const handle = (event: AgentEvent): boolean => {
    const payload = event.payload ?? {};
    const id = event.instanceId;
    const requestId = textOf(payload, 'requestId');
    switch (event.kind) {
      case 'approval':
        if (!requestId) return false;
        of(id).approvals.set(requestId, Boolean(payload.worker));
        return true;
      case 'approval_resolved':
        if (!requestId) return false;
        of(id).approvals.delete(requestId);
        return true;
      case 'state':
        return textOf(payload, 'state') !== 'approval' && dropTurnApprovals(of(id));
      case 'closed':
        instances.delete(id);
        return true;
      case 'needs_attention':
      case 'limit':
      case 'login_required':
        of(id).mark = 'question';
        return true;
      case 'error':
        of(id).mark = 'error';
        return true;
      case 'result':
        if (!flagOf(payload, 'error') || flagOf(payload, 'cancelled')) return false;
        of(id).mark = flagOf(payload, 'loginRequired') ? 'question' : 'error';
        return true;
      case 'task':
        of(id).mark = undefined;
        dropTurnApprovals(of(id));
        return true;
      default:
        return false;
    }
  };

  const stop = events((event) => {
    if (handle(event)) emit();
  });
  return {
    stop,
    seen(instanceIds) {
      const marked = instanceIds.filter((id) => instances.get(id)?.mark);
      if (!marked.length) return;
      marked.forEach((id) => (of(id).mark = undefined));
      emit();
    },
  };
}
