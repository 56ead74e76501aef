// The instance's session state from its agent events, taken only while the
// node runs a coordinated session; the notices go to the node's stack.
import { useCallback, useEffect, useRef, useState } from 'react';
import { agentStatusStep, INITIAL_AGENT_STATUS, type AgentStatus } from '../../core/agent/agent_status';
import { transcriptText } from '../../core/agent/transcript';
import { toolInfo } from '../../core/constants';
import { onAgentEvent, type AgentEvent } from '../../core/commands/events';
import type { InstanceData } from '../../core/model/types';
import { onConversationReset } from '../../core/state/instance_resets';
import { useAppStore } from '../app_context';
import type { Notices } from '../common/use_notices';

// `writeTranscript` receives the plain transcript for the node's hidden emulator.
export function useAgentStatus(
  id: string,
  data: InstanceData,
  coordinatedRun: boolean,
  notices: Notices,
  writeTranscript: (text: string) => void,
) {
  const store = useAppStore();
  const [status, setStatus] = useState(INITIAL_AGENT_STATUS);
  const current = useRef(INITIAL_AGENT_STATUS);
  const apply = useCallback((next: AgentStatus) => {
    current.current = next;
    setStatus(next);
  }, []);
  const stored = useRef({ model: '', effort: '', toolLabel: '' });
  stored.current = { model: data.model ?? '', effort: data.effort ?? '', toolLabel: toolInfo(data.tool)?.label ?? data.tool };
  const write = useRef(writeTranscript);
  write.current = writeTranscript;
  const { notify, setError } = notices;
  useEffect(() => {
    if (!coordinatedRun) return;
    apply(INITIAL_AGENT_STATUS);
    // A new conversation forgets the context gauge; the session itself goes on.
    const stopReset = onConversationReset(store, id, () => apply({ ...current.current, context: null }));
    const stopEvents = onAgentEvent((event) => {
      if (event.instanceId !== id) return;
      const step = agentStatusStep(current.current, event, stored.current);
      apply(step.status);
      const transcript = transcriptText(event, stored.current.toolLabel, stored.current.model);
      if (transcript) write.current(transcript);
      for (const notice of step.notices) {
        if (notice.kind === 'error') setError(notice.text);
        else notify(notice.text, notice.kind);
      }
    });
    return () => {
      stopReset();
      stopEvents();
    };
  }, [store, id, coordinatedRun, apply, notify, setError]);

  // An answered request leaves at once; the coordinator's confirmation then changes nothing.
  const answered = useCallback(
    (requestId: unknown) =>
      apply({ ...current.current, approvals: current.current.approvals.filter((entry) => entry.requestId !== requestId) }),
    [apply],
  );
  const compacting = useCallback(() => apply({ ...current.current, compactionPending: true }), [apply]);
  const choiceCleared = useCallback(() => apply({ ...current.current, accountChoice: null }), [apply]);
  // Every open starts from a fresh state, or from the kept events of a session
  // taken up after a reload (its pending approvals and questions come back).
  const reset = useCallback(
    (kept: AgentEvent[] = []) =>
      apply(kept.reduce((status, event) => agentStatusStep(status, event, stored.current).status, INITIAL_AGENT_STATUS)),
    [apply],
  );
  return { status, answered, compacting, choiceCleared, reset };
}
