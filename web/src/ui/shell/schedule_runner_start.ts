// The schedule runner of the running application: agent events and "Executar
// agora" in, sends, API calls, session openings and notifications out.
import type { ApiResponse } from '../../core/api/api_card_model';
import { waitUntilIdle } from '../../core/agent/agent_waits';
import { agent_send, agent_start } from '../../core/commands/agents';
import { api_send } from '../../core/commands/cards';
import { onAgentEvent } from '../../core/commands/events';
import { runPageCommand } from '../../core/page/page_commands';
import type { PageContext } from '../../core/page/page_context';
import { createScheduleRunner, onRunRequest } from '../../core/schedules/schedule_runner';
import { updateWorkspace } from '../../core/state/app_store';
import { desktop_notify } from '../notifications/desktop_notify';

export function startScheduleRunner(page: PageContext): () => void {
  const { store } = page;
  const runner = createScheduleRunner({
    workspaces: () => store.getState().workspaces,
    updateSchedule: (workspaceId, id, change) =>
      updateWorkspace(store, workspaceId, (workspace) => ({
        ...workspace,
        schedules: (workspace.schedules ?? []).map((schedule) => (schedule.id === id ? change(schedule) : schedule)),
      })),
    send: (id, text, schedule, display) => agent_send({ id, text }, { schedule, display }),
    openSession: (instanceId) => void runPageCommand(page, 'open-session', { instanceId }),
    waitUntilIdle,
    start: agent_start,
    apiSend: (card, call) => api_send<ApiResponse>(card, call),
    notify: (title, body) => void desktop_notify(title, body),
    now: Date.now,
  });
  runner.housekeeping(store.getState().workspaces);
  const stops = [
    onAgentEvent((event) => runner.agentEvent(event)),
    onRunRequest((id) => runner.start(id, true)),
    store.subscribe((state, previous) => {
      if (state.workspaces !== previous.workspaces) runner.housekeeping(state.workspaces);
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
