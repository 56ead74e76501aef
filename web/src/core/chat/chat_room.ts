// One group chat card at work: it delivers each message to the agents it
// addresses, follows their turns through the agent events, relays the agents'
// mentions of each other within a budget per round, and keeps the history on
// the card. The card's record, agents and saving come in through `ChatRoomDeps`
// so that the rules run the same with the page's commands or a test's.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { ImageAttachment } from '../commands/agents';
import { errorText } from '../error_text';
import type { AgentEvent } from '../commands/events';
import type { ChatCard, ChatImage, ChatMessage } from '../model/types';
import { chatRecipients, relayMentions, type ChatAgent } from './chat_addressing';
import { chatMarkdown, chatPrompt, deliveryLabel, stepText } from './chat_texts';

// The back end's reason when it offers another account for want of a login.
const LOGIN_CHOICE_REASON = 'Conta sem login';

export const MAX_MESSAGES = 200;
// Agent-to-agent replies per round before they wait for the user.
export const RELAY_BUDGET = 6;
const KEPT_STEPS = 20;
const KEPT_STREAM = 2_000;

const SESSION_CLOSED = /abra a sessão|encerrada/i;
const OPEN_FIRST = 'Abra a sessão';
const USER_SENDER = 'Usuário';

export interface ChatStopResult {
  agents: string[];
  tasks: string[];
}

export interface ChatRoomDeps {
  chatId: string;
  // The latest card record and agents, read at each use.
  card(): ChatCard;
  agents(): ChatAgent[];
  // Merges the patch into the card and saves the workspace.
  change(patch: Partial<ChatCard>): void;
  send(agentId: string, text: string, images: ImageAttachment[], display: string): Promise<void>;
  stop(): Promise<ChatStopResult>;
  clear(agentId: string): Promise<void>;
  openSession(agentId: string): void;
  // true once the agent's session is idle; false on its error, close or a timeout.
  waitUntilIdle(agentId: string): Promise<boolean>;
  resetConversation(agentId: string): void;
  // The smaller copy kept in the history; rejects when the image cannot be read.
  historyCopy(image: ImageAttachment): Promise<ChatImage>;
  copy(text: string): Promise<void>;
  // The card's short notice line.
  notice(text: string): void;
  now(): number;
  newId(): string;
}

export interface StepEntry {
  id: string;
  text: string;
  // What the final message keeps of it.
  saved: string;
}

export interface Progress {
  steps: StepEntry[];
  count: number;
  text: string;
}

export interface ChatLive {
  // Agents whose answer is awaited, in the order they started.
  responding: string[];
  progress: Record<string, Progress>;
  sending: boolean;
}

interface HeldRelay {
  target: string;
  from: string;
  text: string;
  trigger: string;
}

const NO_PROGRESS: Progress = { steps: [], count: 0, text: '' };

const withoutPrefix = (text: string) => text.replace(/^Error: /, '');

export interface ChatRoom {
  live: StoreApi<ChatLive>;
  send(text: string, images: ImageAttachment[]): Promise<void>;
  handle(event: AgentEvent): void;
  stop(): Promise<void>;
  release(): void;
  clear(): Promise<void>;
  exportMarkdown(): Promise<void>;
  summary(argument: string): Promise<void>;
}

export function createChatRoom(deps: ChatRoomDeps): ChatRoom {
  const live = createStore<ChatLive>(() => ({ responding: [], progress: {}, sending: false }));
  let budget = RELAY_BUDGET;
  let limitNoticed = false;
  let held: HeldRelay[] = [];
  const cancelled = new Set<string>();
  let roundImages: ImageAttachment[] = [];
  // Settles once the last /stop has its answer.
  let stopping: Promise<void> = Promise.resolve();

  const agentOf = (id: string) => deps.agents().find((agent) => agent.id === id);
  const nameOf = (id: string) => agentOf(id)?.name;

  function add(fields: Omit<ChatMessage, 'id' | 'time'>): ChatMessage {
    const message: ChatMessage = { id: deps.newId(), time: deps.now(), ...fields };
    deps.change({ messages: [...deps.card().messages, message].slice(-MAX_MESSAGES) });
    return message;
  }
  const notify = (text: string) => add({ from: 'system', name: 'Kestrova', text });

  function responding(id: string) {
    live.setState((state) => ({
      responding: state.responding.includes(id) ? state.responding : [...state.responding, id],
      progress: state.progress[id] ? state.progress : { ...state.progress, [id]: NO_PROGRESS },
    }));
  }
  function answered(ids: readonly string[]) {
    live.setState((state) => {
      const progress = { ...state.progress };
      ids.forEach((id) => delete progress[id]);
      return { responding: state.responding.filter((id) => !ids.includes(id)), progress };
    });
  }
  const progressOf = (id: string) => live.getState().progress[id] ?? NO_PROGRESS;
  const setProgress = (id: string, progress: Progress) => live.setState((state) => ({ progress: { ...state.progress, [id]: progress } }));

  async function deliver(agentId: string, text: string, sender: string, trigger: string, images: ImageAttachment[], retry = true) {
    const agent = agentOf(agentId);
    if (!agent) return;
    responding(agentId);
    const card = deps.card();
    const prompt = chatPrompt({
      chatName: card.name,
      agent,
      agents: deps.agents(),
      history: card.messages.filter((message) => message.id !== trigger),
      sender,
      text,
      images: images.length,
    });
    try {
      await deps.send(agentId, prompt, images, deliveryLabel(card.name, sender, text, images.length));
    } catch (error) {
      if (retry && SESSION_CLOSED.test(errorText(error))) {
        const idle = deps.waitUntilIdle(agentId);
        deps.openSession(agentId);
        if (await idle) return deliver(agentId, text, sender, trigger, images, false);
      }
      answered([agentId]);
      const name = nameOf(agentId) ?? agent.name;
      add({ from: 'system', name, text: `Não foi possível falar com ${name}: ${withoutPrefix(errorText(error))}`, error: true });
    }
  }

  async function send(text: string, images: ImageAttachment[]) {
    const agents = deps.agents();
    if (live.getState().sending || agents.length === 0) return;
    live.setState({ sending: true });
    try {
      const named = chatRecipients(text, agents);
      const copies = await Promise.allSettled(images.map((image) => deps.historyCopy(image)));
      const kept = copies.flatMap((copy) => (copy.status === 'fulfilled' ? [copy.value] : []));
      const message = add({ from: 'user', name: 'Você', text, ...(kept.length ? { images: kept } : {}) });
      budget = RELAY_BUDGET;
      limitNoticed = false;
      held = [];
      roundImages = images;
      const recipients = named.length ? named : agents.map((agent) => agent.id);
      recipients.forEach((id) => void deliver(id, text, USER_SENDER, message.id, images));
    } finally {
      live.setState({ sending: false });
    }
  }

  function relay(reply: ChatMessage, authorId: string) {
    for (const target of relayMentions(reply.text, deps.agents(), authorId)) {
      if (budget === 0) {
        held.push({ target, from: reply.name, text: reply.text, trigger: reply.id });
        if (!limitNoticed) {
          limitNoticed = true;
          notify(`Limite de ${RELAY_BUDGET} respostas entre agentes nesta rodada. Use /continue para liberar mais ${RELAY_BUDGET} ou mande outra mensagem.`);
        }
      } else {
        budget -= 1;
        void deliver(target, reply.text, reply.name, reply.id, roundImages);
      }
    }
  }

  function activity(instance: string, payload: Record<string, unknown>) {
    if (typeof payload.id !== 'string' && typeof payload.id !== 'number') return;
    const id = String(payload.id);
    const text = stepText(payload);
    const step = { id, text, saved: payload.kind === 'command' ? 'Rodando comando' : text };
    const progress = progressOf(instance);
    const known = progress.steps.some((entry) => entry.id === id);
    const steps = known ? progress.steps.map((entry) => (entry.id === id ? step : entry)) : [...progress.steps, step];
    setProgress(instance, { ...progress, steps: steps.slice(-KEPT_STEPS), count: progress.count + (known ? 0 : 1) });
  }

  function reply(instance: string, payload: Record<string, unknown>) {
    const name = nameOf(instance) ?? 'Agente';
    const taskId = typeof payload.taskId === 'string' ? payload.taskId : '';
    if (payload.cancelled) {
      // The cancelled turn may end before chat_stop's answer names its task.
      void stopping.then(() => {
        if (cancelled.delete(taskId)) return;
        answered([instance]);
        notify(`A resposta de ${name} foi cancelada.`);
      });
      return;
    }
    const progress = progressOf(instance);
    const saved = progress.steps.map((step) => step.saved);
    const steps = saved.length ? { steps: saved, ...(progress.count > saved.length ? { stepCount: progress.count } : {}) } : {};
    answered([instance]);
    if (payload.error) {
      const errors = Array.isArray(payload.errors) ? payload.errors.map(String) : [];
      add({ from: instance, name, text: errors.length ? errors.join('\n') : 'A resposta falhou.', error: true, ...steps });
      return;
    }
    const text = typeof payload.text === 'string' ? payload.text.trim() : '';
    relay(add({ from: instance, name, text: text || '(sem resposta)', ...steps }), instance);
  }

  function handle({ kind, instanceId, payload }: AgentEvent) {
    if (kind === 'error' || kind === 'closed') {
      if (agentOf(instanceId)) answered([instanceId]);
      return;
    }
    if (payload?.chatId !== deps.chatId) return;
    switch (kind) {
      case 'auto_turn':
        answered([instanceId]);
        return responding(instanceId);
      case 'activity':
        return activity(instanceId, payload);
      case 'text': {
        const progress = progressOf(instanceId);
        return setProgress(instanceId, { ...progress, text: (progress.text + String(payload.text ?? '')).slice(-KEPT_STREAM) });
      }
      case 'account_choice': {
        // The same offer follows a lost login, which is no limit.
        const cause = payload.reason === LOGIN_CHOICE_REASON ? 'está sem login na conta' : 'atingiu o limite da conta';
        notify(
          `${nameOf(instanceId) ?? 'O agente'} ${cause}. A resposta ficou em espera: escolha outra conta no terminal dele para continuar, ou use /stop.`,
        );
        return;
      }
      case 'chat_reply':
        return reply(instanceId, payload);
    }
  }

  async function stop() {
    const before = budget;
    budget = 0;
    let result: ChatStopResult;
    const asked = deps.stop();
    stopping = asked.then(
      () => {},
      () => {},
    );
    try {
      result = await asked;
    } catch (error) {
      budget = before;
      deps.notice(withoutPrefix(errorText(error)));
      return;
    }
    result.tasks.forEach((task) => cancelled.add(task));
    if (result.agents.length === 0) {
      budget = before;
      deps.notice('Ninguém está respondendo agora.');
      return;
    }
    limitNoticed = true;
    held = [];
    answered(result.agents);
    const names = result.agents.map(nameOf).filter((name): name is string => Boolean(name));
    notify(`Você interrompeu ${names.length ? names.join(', ') : 'as respostas'}.`);
  }

  function release() {
    if (held.length === 0) {
      deps.notice('Nenhuma resposta ficou parada no limite.');
      return;
    }
    const entries = held;
    held = [];
    budget = RELAY_BUDGET;
    limitNoticed = false;
    const reached = new Set<string>();
    for (const entry of entries) {
      if (budget === 0 || reached.has(entry.target)) continue;
      reached.add(entry.target);
      budget -= 1;
      void deliver(entry.target, entry.text, entry.from, entry.trigger, roundImages);
    }
  }

  async function clear() {
    held = [];
    deps.change({ messages: [] });
    const agents = deps.agents();
    const outcomes = await Promise.all(
      agents.map(async (agent) => {
        try {
          await deps.clear(agent.id);
        } catch (error) {
          const text = withoutPrefix(errorText(error));
          if (!text.startsWith(OPEN_FIRST)) return `${agent.name}: ${text}`;
        }
        deps.resetConversation(agent.id);
        return null;
      }),
    );
    const failures = outcomes.filter((outcome): outcome is string => outcome !== null);
    if (failures.length) notify(['Não deu para começar conversa nova em:', ...failures.map((failure) => `- ${failure}`)].join('\n'));
  }

  async function exportMarkdown() {
    const card = deps.card();
    if (card.messages.length === 0) return deps.notice('Ainda não há mensagens para exportar.');
    try {
      await deps.copy(chatMarkdown(card.name, card.messages));
      deps.notice('Conversa copiada em Markdown.');
    } catch {
      deps.notice('Não foi possível copiar a conversa.');
    }
  }

  function summary(argument: string) {
    const agents = deps.agents();
    const target = agentOf(chatRecipients(argument, agents)[0] ?? '') ?? agents[0];
    if (!target) return Promise.resolve();
    return send(`@${target.name}, resuma esta conversa: o que foi decidido, o que ainda falta e quem ficou com cada tarefa.`, []);
  }

  return { live, send, handle, stop, release, clear, exportMarkdown, summary };
}
