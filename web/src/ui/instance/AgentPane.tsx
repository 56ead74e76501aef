// What an open coordinated session adds below the node's stage: the first
// pending request (an approval, or questions as a form) or the account choice,
// then the composer.
import type { RefObject } from 'react';
import type { DraftStore } from '../../core/composer/composer_draft';
import type { InstanceData } from '../../core/model/types';
import { AccountChoicePrompt } from '../agent/AccountChoicePrompt';
import { AgentComposer } from '../agent/AgentComposer';
import { ApprovalPrompt } from '../agent/ApprovalPrompt';
import { QuestionsFormPrompt } from '../agent/QuestionsFormPrompt';
import type { AttachFiles } from '../agent/use_attach_target';
import type { CoordinatedRun } from './use_coordinated_run';
import type { Notices } from '../common/use_notices';

interface Props {
  id: string;
  data: InstanceData;
  run: CoordinatedRun;
  notices: Notices;
  attachTarget: RefObject<AttachFiles | null>;
  draft: DraftStore;
  // Commands the agent runs in the foreground of its turn.
  foreground: number;
}

export function AgentPane({ id, data, run, notices, attachTarget, draft, foreground }: Props) {
  const { agentStatus, request, answered } = run;
  const { setError } = notices;
  const asks = request && Array.isArray(request.questions) && request.questions.length > 0;
  return (
    <>
      {request && !asks && <ApprovalPrompt id={id} approval={request} cwd={data.cwd} onAnswered={answered} onError={setError} />}
      {request && asks && <QuestionsFormPrompt id={id} approval={request} onAnswered={answered} onError={setError} />}
      {!request && (
        <AccountChoicePrompt id={id} data={data} status={agentStatus} onCleared={run.choiceCleared} onError={setError} />
      )}
      <AgentComposer
        id={id}
        data={data}
        status={agentStatus}
        state={run.status}
        notices={notices}
        onCompact={run.compact}
        attachTarget={attachTarget}
        draft={draft}
        foreground={foreground}
      />
    </>
  );
}
