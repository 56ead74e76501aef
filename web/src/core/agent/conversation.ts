// The conversation of one coordinated instance, built only from its agent
// events. Pure: each event gives a new list; unchanged entries keep their identity.
import type { ImageAttachment } from '../commands/agents';
import type { AgentEvent } from '../commands/events';
import { newId } from '../ids';
import { flagOf, listOf, textOf, type Payload } from './payload';

export const MAX_ENTRIES = 160;
export const MAX_TEXT = 100_000;

export interface ToolCall {
  id: string;
  name: string;
  input: unknown;
  result?: Payload;
}

export interface ConversationMessage {
  id: string;
  kind: 'task' | 'tool' | 'notice' | 'assistant' | 'report';
  text: string;
  noticeKey?: string;
  // The back end's id of a task entry.
  taskId?: string;
  report?: Payload;
  background?: boolean;
  images?: ImageAttachment[];
  files?: string[];
  label?: string;
  complete?: boolean;
  failed?: boolean;
  tool?: ToolCall;
}

export interface Conversation {
  messages: ConversationMessage[];
  // The answer that receives streamed text.
  current: string | null;
}

export const EMPTY_CONVERSATION: Conversation = { messages: [], current: null };

const MESSAGE_NOTICE_KINDS = new Set([
  'needs_attention',
  'limit',
  'group_approved',
  'group_complete',
  'protocol_retry',
  'flow_cancelled',
  'flow_answered',
  'queued',
  'fresh_conversation',
  'plugins_updated',
  'turn_cancelling',
  'turn_cancelled',
  'memory_record',
  'memory_recorded',
  'auto_turn',
  'compacted',
]);
const PROGRESS_KINDS = new Set(['review_progress', 'test_progress']);
const ANSWER_ENDS = new Set(['flow_report', 'task', 'worker_task', 'worker_result', 'resumed', 'result', 'auto_result']);

const cut = (text: string) => text.slice(0, MAX_TEXT);

type NewMessage = Omit<ConversationMessage, 'id'> & { id?: string };

function add(conversation: Conversation, message: NewMessage): Conversation {
  const entry = { ...message, id: message.id ?? newId(), text: cut(message.text) } as ConversationMessage;
  return { ...conversation, messages: [...conversation.messages, entry].slice(-MAX_ENTRIES) };
}

function update(
  conversation: Conversation,
  matches: (message: ConversationMessage) => boolean,
  change: (message: ConversationMessage) => ConversationMessage,
): Conversation {
  return { ...conversation, messages: conversation.messages.map((entry) => (matches(entry) ? change(entry) : entry)) };
}

const endAnswer = (conversation: Conversation): Conversation => ({ ...conversation, current: null });

function progress(conversation: Conversation, kind: string, payload: Payload): Conversation {
  const message = textOf(payload, 'message');
  if (!message) return conversation;
  const group = textOf(payload, 'groupId') || textOf(payload, 'rootId') || 'current';
  const noticeKey = `${kind}:${group}`;
  return conversation.messages.some((entry) => entry.noticeKey === noticeKey)
    ? update(conversation, (entry) => entry.noticeKey === noticeKey, (entry) => ({ ...entry, text: cut(message) }))
    : add(conversation, { kind: 'notice', text: message, noticeKey });
}

function task(conversation: Conversation, payload: Payload): Conversation {
  // A task held for another account is sent again once the session moved:
  // it is still the one task.
  const taskId = textOf(payload, 'taskId');
  if (taskId && conversation.messages.some((entry) => entry.taskId === taskId)) return conversation;
  const images = listOf(payload, 'images') as ImageAttachment[];
  const files = listOf(payload, 'files').map(String);
  const background = flagOf(payload, 'background');
  const attached = background || images.length > 0 || files.length > 0;
  return add(conversation, {
    kind: 'task',
    text: textOf(payload, 'text') || 'Tarefa recebida',
    ...(taskId && { taskId }),
    ...(attached && { background }),
    ...(images.length > 0 && { images }),
    ...(files.length > 0 && { files }),
  });
}

function workerResult(conversation: Conversation, payload: Payload): Conversation {
  const status = textOf(payload, 'status');
  const errors = Array.isArray(payload.errors) ? payload.errors.join(',') : textOf(payload, 'errors');
  const text =
    textOf(payload, 'text') || errors || (status === 'stopped' ? 'Tarefa parada antes de terminar.' : 'Sem resposta.');
  return add(conversation, {
    kind: 'assistant',
    text,
    complete: true,
    failed: status !== 'completed',
    background: true,
    label: textOf(payload, 'label'),
  });
}

const RESUMED_WITH = 'Conversa retomada. Acima, as últimas mensagens dela; o agente continua com todo o histórico.';
const RESUMED_EMPTY = 'Conversa retomada. O agente continua com todo o histórico dela.';

function resumed(payload: Payload): Conversation {
  const entries = listOf(payload, 'messages').map((item): NewMessage => {
    const fields = (item ?? {}) as Payload;
    return textOf(fields, 'role') === 'user'
      ? { kind: 'task', text: textOf(fields, 'text') }
      : { kind: 'assistant', text: textOf(fields, 'text'), complete: true };
  });
  const notice: NewMessage = { kind: 'notice', text: entries.length > 0 ? RESUMED_WITH : RESUMED_EMPTY };
  return [...entries, notice].reduce(add, EMPTY_CONVERSATION);
}

function toolUse(conversation: Conversation, payload: Payload): Conversation {
  const id = textOf(payload, 'id');
  if (id && conversation.messages.some((entry) => entry.tool?.id === id)) return conversation;
  const name = textOf(payload, 'name') || 'Ferramenta';
  const entryId = newId();
  return add(endAnswer(conversation), {
    id: entryId,
    kind: 'tool',
    text: name,
    tool: { id: id || entryId, name, input: payload.input },
  });
}

function toolResult(conversation: Conversation, payload: Payload): Conversation {
  const { id, ...result } = payload;
  return update(
    conversation,
    (entry) => entry.tool !== undefined && entry.tool.id === id,
    (entry) => ({ ...entry, tool: { ...entry.tool!, result } }),
  );
}

function streamText(conversation: Conversation, payload: Payload): Conversation {
  let next = conversation;
  const streaming = next.messages.some((entry) => entry.id === next.current);
  if (!streaming) {
    next = add(next, { kind: 'assistant', text: '' });
    next = { ...next, current: next.messages[next.messages.length - 1].id };
  }
  const current = next.current;
  return update(next, (entry) => entry.id === current, (entry) => ({ ...entry, text: cut(entry.text + textOf(payload, 'text')) }));
}

const BACKGROUND_DONE: Record<string, string> = {
  completed: 'Processo em segundo plano concluído.',
  failed: 'Processo em segundo plano falhou.',
};

function result(conversation: Conversation, payload: Payload): Conversation {
  const failed = Boolean(payload.error);
  const text = textOf(payload, 'text');
  const current = conversation.current;
  if (current !== null && conversation.messages.some((entry) => entry.id === current)) {
    return update(
      conversation,
      (entry) => entry.id === current,
      (entry) => ({ ...entry, complete: true, failed, text: text ? cut(text) : entry.text }),
    );
  }
  return text ? add(conversation, { kind: 'assistant', text, complete: true, failed }) : conversation;
}

// The event's rules in order; one event may match several.
export function conversationStep(conversation: Conversation, event: AgentEvent): Conversation {
  const { kind, payload } = event;
  let next = conversation;
  if (PROGRESS_KINDS.has(kind)) next = progress(next, kind, payload);
  const group = textOf(payload, 'groupId');
  if (kind === 'flow_cancelled' && group) {
    const text = textOf(payload, 'message') || 'Rodada interrompida.';
    next = update(next, (entry) => entry.noticeKey?.endsWith(`:${group}`) ?? false, (entry) => ({ ...entry, text }));
  }
  if (MESSAGE_NOTICE_KINDS.has(kind) && textOf(payload, 'message'))
    next = add(next, { kind: 'notice', text: textOf(payload, 'message') });
  switch (kind) {
    case 'flow_report':
      next = add(endAnswer(next), { kind: 'report', text: textOf(payload, 'message'), report: payload });
      break;
    case 'task':
      next = task(endAnswer(next), payload);
      break;
    case 'worker_task':
      next = add(endAnswer(next), { kind: 'task', text: textOf(payload, 'text'), background: true, label: textOf(payload, 'label') });
      break;
    case 'worker_result':
      next = workerResult(endAnswer(next), payload);
      break;
    case 'resumed':
      next = resumed(payload);
      break;
    case 'tool_use':
      next = toolUse(next, payload);
      break;
    case 'tool_result':
      next = toolResult(next, payload);
      break;
    case 'text':
      next = streamText(next, payload);
      break;
    case 'bg_task_done':
      if (!flagOf(payload, 'foreground'))
        next = add(next, { kind: 'notice', text: BACKGROUND_DONE[textOf(payload, 'status')] ?? 'Processo em segundo plano parado.' });
      break;
    case 'result':
    case 'auto_result':
      next = result(next, payload);
      break;
  }
  return ANSWER_ENDS.has(kind) ? endAnswer(next) : next;
}
