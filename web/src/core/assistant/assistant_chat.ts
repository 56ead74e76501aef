// The assistant conversation of each workspace, kept in memory only: the
// reducer of the assistant's events, the store the panel subscribes to, and
// sending, interrupting and starting over.
import { isShell } from '../commands/bridge';
import { assistant_interrupt, assistant_send, assistant_start, assistant_stop } from '../commands/assistant_memory';
import { onAssistantEvent, type Unsubscribe } from '../commands/events';
import { newId } from '../ids';

export type AssistantStatus = 'off' | 'starting' | 'ready' | 'busy';

export type AssistantMessage =
  | { kind: 'user'; id: string; text: string }
  | { kind: 'assistant'; id: string; text: string }
  | { kind: 'tool'; id: string; name: string; input: unknown; done: boolean; error: boolean; text: string }
  | { kind: 'error'; id: string; text: string }
  // Claude Code, under the default account of the CLI, has no login.
  | { kind: 'login'; id: string };

export interface AssistantChat {
  status: AssistantStatus;
  messages: AssistantMessage[];
}

export const EMPTY_CHAT: AssistantChat = { status: 'off', messages: [] };

const OUTSIDE_TOOL =
  'O assistente tentou usar uma ferramenta fora do Kestrova e ela foi recusada. Só as ferramentas do workspace estão liberadas para ele.';

const textOf = (value: unknown) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

const shownError = (text: string) => (text.includes('permissão negada') ? OUTSIDE_TOOL : text);

// One kestrova-assistant event applied to its workspace's conversation.
export function assistantChatApply(chat: AssistantChat, kind: string, payload: unknown): AssistantChat {
  const fields = (payload && typeof payload === 'object' ? payload : {}) as Record<string, unknown>;
  const add = (message: AssistantMessage) => ({ ...chat, messages: [...chat.messages, message] });
  switch (kind) {
    case 'ready':
      return chat.status === 'busy' ? chat : { ...chat, status: 'ready' };
    case 'text': {
      const text = textOf(fields.text);
      const last = chat.messages.at(-1);
      if (last?.kind === 'assistant')
        return { ...chat, messages: [...chat.messages.slice(0, -1), { ...last, text: last.text + text }] };
      return add({ kind: 'assistant', id: newId(), text });
    }
    case 'tool_use':
      return add({
        kind: 'tool',
        id: typeof fields.id === 'string' && fields.id ? fields.id : newId(),
        name: textOf(fields.name),
        input: fields.input,
        done: false,
        error: false,
        text: '',
      });
    case 'tool_result':
      return {
        ...chat,
        messages: chat.messages.map((message) =>
          message.kind === 'tool' && message.id === fields.id
            ? { ...message, done: true, error: fields.error === true, text: textOf(fields.text) }
            : message,
        ),
      };
    case 'result': {
      const ended = { ...chat, status: 'ready' as const };
      const errors = Array.isArray(fields.errors) ? fields.errors : [];
      if (fields.error !== true || errors.length === 0) return ended;
      return { ...ended, messages: [...chat.messages, { kind: 'error', id: newId(), text: errors.map((e) => shownError(textOf(e))).join('\n') }] };
    }
    case 'error':
      return add({ kind: 'error', id: newId(), text: typeof fields.message === 'string' ? fields.message : 'Erro do assistente.' });
    case 'closed':
      return { ...chat, status: 'off' };
    case 'login_required':
      return chat.messages.at(-1)?.kind === 'login' ? chat : add({ kind: 'login', id: newId() });
    default:
      return chat;
  }
}

const chats = new Map<string, AssistantChat>();
const listeners = new Set<() => void>();
let subscribed = false;

function set(workspace: string, chat: AssistantChat): void {
  chats.set(workspace, chat);
  listeners.forEach((listener) => listener());
}

// Once for the life of the page, and only in the desktop application; a
// failed subscription is tried again on the next call.
function ensureSubscription(): void {
  if (subscribed || !isShell()) return;
  try {
    onAssistantEvent(({ workspace, kind, payload }) => set(workspace, assistantChatApply(assistant_chat_get(workspace), kind, payload)));
    subscribed = true;
  } catch {
    subscribed = false;
  }
}

export const assistant_chat_get = (workspace: string): AssistantChat => chats.get(workspace) ?? EMPTY_CHAT;

export function assistant_chat_subscribe(listener: () => void): Unsubscribe {
  ensureSubscription();
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export async function assistant_message_send(workspace: string, folder: string, text: string): Promise<void> {
  ensureSubscription();
  if (assistant_chat_get(workspace).status === 'off') {
    set(workspace, { ...assistant_chat_get(workspace), status: 'starting' });
    try {
      await assistant_start(workspace, folder, '');
    } catch (error) {
      set(workspace, { ...assistant_chat_get(workspace), status: 'off' });
      throw error;
    }
  }
  const chat = assistant_chat_get(workspace);
  set(workspace, { status: 'busy', messages: [...chat.messages, { kind: 'user', id: newId(), text }] });
  try {
    await assistant_send(workspace, text);
  } catch (error) {
    set(workspace, { ...assistant_chat_get(workspace), status: 'ready' });
    throw error;
  }
}

export const assistant_turn_interrupt = (workspace: string): Promise<void> => assistant_interrupt(workspace);

export async function assistant_conversation_reset(workspace: string): Promise<void> {
  await assistant_stop(workspace);
  set(workspace, EMPTY_CHAT);
}
