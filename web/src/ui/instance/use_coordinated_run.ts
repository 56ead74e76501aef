// A node's coordinated session as its agent events tell it: the status shown,
// the pending approval, and what ends or restores the node's session.
import { useCallback, useEffect } from 'react';
import { agent_compact } from '../../core/commands/agents';
import type { InstanceData } from '../../core/model/types';
import { useAgentStatus } from '../agent/use_agent_status';
import type { InstanceSession } from './use_instance_session';
import type { Notices } from '../common/use_notices';

export function useCoordinatedRun(
  id: string,
  data: InstanceData,
  session: InstanceSession,
  notices: Notices,
  writeTranscript: (text: string) => void,
) {
  const { open, runMode, ended, takenUp } = session;
  const coordinated = runMode === 'coordinated';
  const { status: agentStatus, answered, compacting, choiceCleared, reset } = useAgentStatus(
    id,
    data,
    coordinated,
    notices,
    writeTranscript,
  );
  const compact = useCallback(async () => {
    await agent_compact(id);
    compacting();
  }, [id, compacting]);
  useEffect(() => {
    if (coordinated && (agentStatus.status === 'encerrado' || agentStatus.status === 'erro')) ended();
  }, [coordinated, agentStatus.status, ended]);
  useEffect(() => {
    if (coordinated && open) reset(takenUp);
  }, [coordinated, open, reset, takenUp]);
  return {
    coordinated,
    agentStatus,
    // A coordinated session's status comes from its events once they arrive.
    status: coordinated && agentStatus.status ? agentStatus.status : session.status,
    // Only the first request shows.
    request: agentStatus.approvals[0],
    answered,
    choiceCleared,
    compact,
  };
}

export type CoordinatedRun = ReturnType<typeof useCoordinatedRun>;
