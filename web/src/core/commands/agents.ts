// Agent, chat, worktree and attachment commands, with the ordering rules that
// keep agent_start behind the last agent_configure.
import { invoke, invokeRaw } from './bridge';
import { agentListenerReady, type AgentEvent } from './events';

export interface ImageAttachment {
  name: string;
  mediaType: string;
  data: string;
}

// The coordinator graph (built from the workspaces; its records are the back
// end's AgentConfig, ScheduleLink and LinkConfig).
export interface Graph {
  agents: Record<string, unknown>[];
  schedules: Record<string, unknown>[];
  links: Record<string, unknown>[];
}

let pendingConfiguration: Promise<void> = Promise.resolve();

export function agent_configure(graph: Graph): Promise<void> {
  pendingConfiguration = invoke<void>('agent_configure', { graph });
  return pendingConfiguration;
}

// Sent only once the back end knows the current graph and the page hears the
// session's events; a failed configuration fails every start until the next
// configuration succeeds.
export async function agent_start(id: string): Promise<void> {
  await pendingConfiguration;
  agentListenerReady();
  return invoke<void>('agent_start', { id });
}

export const agent_stop = (id: string) => invoke<void>('agent_stop', { id });
export const agent_interrupt = (id: string) => invoke<void>('agent_interrupt', { id });
export const agent_background = (id: string) => invoke<void>('agent_background', { id });
export const agent_clear = (id: string) => invoke<void>('agent_clear', { id });
export const agent_compact = (id: string) => invoke<void>('agent_compact', { id });
export const agent_sessions = (id: string) => invoke<void>('agent_sessions', { id });
export const agent_files = (id: string) => invoke<string[]>('agent_files', { id });
export const agent_pr_context = <PrContext>(id: string) => invoke<PrContext>('agent_pr_context', { id });
export const worktree_status = <Status>(id: string) => invoke<Status | null>('worktree_status', { id });
export const worktree_merge = <Result>(id: string) => invoke<Result>('worktree_merge', { id });
export const worktree_discard = (id: string) => invoke<void>('worktree_discard', { id });

export const agent_switch_account = (id: string, account: string) =>
  invoke<boolean>('agent_switch_account', { id, account });
export const agent_task_stop = (id: string, taskId: string) => invoke<void>('agent_task_stop', { id, taskId });

// The four calling forms: from the composer, a schedule, a group chat or the board.
export type AgentSendOrigin =
  | { previews?: ImageAttachment[] }
  | { schedule: string; display: string }
  | { chat: string; display: string }
  | { board: string; display: string };

export interface AgentSendTask {
  id: string;
  text: string;
  images?: ImageAttachment[];
  files?: string[];
  background?: boolean;
}

export function agent_send(task: AgentSendTask, origin: AgentSendOrigin = {}): Promise<void> {
  const { id, text, images = [], files = [], background = false } = task;
  const extra = 'display' in origin ? origin : { previews: origin.previews ?? [] };
  return invoke<void>('agent_send', { id, text, images, files, background, ...extra });
}

export const chat_stop = <Result>(chat: string) => invoke<Result>('chat_stop', { chat });

// What the page needs of a picked, dropped or pasted file.
export interface PickedFile {
  readonly name: string;
  readonly type: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

// The file's bytes as the body; the headers carry the instance and file name.
export async function attachment_save<Saved>(instanceId: string, file: PickedFile): Promise<Saved> {
  const body = await file.arrayBuffer();
  return invokeRaw<Saved>('attachment_save', body, {
    'x-session': encodeURIComponent(instanceId),
    'x-name': encodeURIComponent(file.name),
  });
}

export const agent_resume = (id: string, sessionId: string) => invoke<void>('agent_resume', { id, sessionId });

// A plain answer, or the answers to the agent's questions.
export const agent_permission = (id: string, requestId: string, answer: boolean | Record<string, unknown>) =>
  typeof answer === 'boolean'
    ? invoke<void>('agent_permission', { id, requestId, allow: answer, answers: null })
    : invoke<void>('agent_permission', { id, requestId, allow: true, answers: answer });

export const agent_snapshot = () =>
  invoke<{ states: Record<string, string>; history: AgentEvent[] }>('agent_snapshot');
// The instance's events since its session opened; the conversation is made of
// those from `conversationFrom` on (the earlier ones precede a "/clear"). It
// holds what every live event numbered up to `through` did, and no later one.
export const agent_conversation = (id: string) =>
  invoke<{ events: AgentEvent[]; conversationFrom: number; through: number }>('agent_conversation', { id });
export const agent_models = <Models>() => invoke<Models>('agent_models');
export const agent_worker = (id: string, text: string, tool: string, model: string, effort: string) =>
  invoke<void>('agent_worker', { id, text, tool, model, effort });
export const agent_pr_open = <PullRequest>(id: string, request: Record<string, unknown>) =>
  invoke<PullRequest>('agent_pr_open', { id, request });
