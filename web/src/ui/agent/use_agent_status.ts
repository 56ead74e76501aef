// The instance's session state from its agent events, taken only while the
// node runs a coordinated session; the notices go to the node's stack.
import { useEffect, useRef, useState } from 'react';
import { agentStatusStep, INITIAL_AGENT_STATUS, type AgentStatus } from '../../core/agent/agent_status';
import { onAgentEvent } from '../../core/events';
import type { InstanceData } from '../../core/model/types';
import { onBus } from '../event_bus';
import type { Notices } from '../instance/use_notices';

export function useAgentStatus(id: string, data: InstanceData, coordinatedRun: boolean, notices: Notices): AgentStatus {
  const [status, setStatus] = useState(INITIAL_AGENT_STATUS);
  const stored = useRef({ model: '', effort: '' });
  stored.current = { model: data.model ?? '', effort: data.effort ?? '' };
  const { notify, setError } = notices;
  useEffect(() => {
    if (!coordinatedRun) return;
    let current = INITIAL_AGENT_STATUS;
    setStatus(current);
    // Every open starts from a fresh state.
    const stopReset = onBus<string>('conversation-reset', (target) => {
      if (target !== id) return;
      current = INITIAL_AGENT_STATUS;
      setStatus(current);
    });
    const stopEvents = onAgentEvent((event) => {
      if (event.instanceId !== id) return;
      const step = agentStatusStep(current, event, stored.current);
      current = step.status;
      setStatus(current);
      for (const notice of step.notices) {
        if (notice.kind === 'error') setError(notice.text);
        else notify(notice.text, notice.kind);
      }
    });
    return () => {
      stopReset();
      stopEvents();
    };
  }, [id, coordinatedRun, notify, setError]);
  return status;
}
