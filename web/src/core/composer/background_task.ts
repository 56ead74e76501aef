// The composer's background controls: what Ctrl+B does, and how the background
// dialog's choice decides between a sub-agent with the conversation's history
// and a worker in a session of its own.
import type { SubAgentChoice } from '../agent/model_subagent';
import type { TurnState } from '../agent/agent_status';

export interface BackgroundKeyState {
  turn: TurnState;
  // Commands the agent runs in the foreground of its turn.
  foreground: number;
  text: string;
  approvalPending: boolean;
}

// Ctrl+B sends the running command to the background while the turn runs one;
// otherwise it opens the dialog for a written task.
export function backgroundKey(state: BackgroundKeyState): 'command' | 'dialog' | null {
  if (state.turn === 'working' && state.foreground > 0) return 'command';
  if (state.text.trim() !== '' && !state.approvalPending) return 'dialog';
  return null;
}

// Only Claude Code, unchanged from what the instance runs, can take the
// conversation's history along (as one of its own sub-agents).
export function historyOffered(instanceTool: string, shown: SubAgentChoice, choice: SubAgentChoice): boolean {
  return (
    instanceTool === 'claude' &&
    choice.tool === 'claude' &&
    choice.model === shown.model &&
    choice.effort === shown.effort
  );
}
