// The texts a group chat builds from its conversation: the prompt each agent
// receives, the wording of an agent's live steps, the line that shows what it
// is writing, the label its own conversation shows, and the Markdown export.
import type { ChatMessage } from '../model/types';
import type { ChatAgent } from './chat_addressing';

// How much of the conversation a prompt carries.
const HISTORY_MESSAGES = 20;
const HISTORY_TEXT_MAX = 1_500;
const TYPING_LINE_MAX = 160;

export const attachmentPhrase = (count: number): string => (count === 1 ? '1 imagem anexada' : `${count} imagens anexadas`);

// Cut on a character boundary.
function cut(text: string, max: number): string {
  const characters = Array.from(text);
  return characters.length > max ? `${characters.slice(0, max).join('')}…` : text;
}

export interface Activity {
  kind?: unknown;
  label?: unknown;
  detail?: unknown;
}

const VERBS: Record<string, string> = { read: 'Lendo', edit: 'Editando', search: 'Buscando', command: 'Rodando', web: 'Pesquisando' };
const CONSULT_TOOL = 'consultar_';

export function stepText({ kind, label, detail }: Activity): string {
  const name = typeof label === 'string' ? label : '';
  const more = typeof detail === 'string' ? detail : '';
  const kindName = typeof kind === 'string' ? kind : '';
  if (kindName === 'plan') return 'Atualizando o plano';
  if (Object.hasOwn(VERBS, kindName)) return more ? `${VERBS[kindName]} ${more}` : VERBS[kindName];
  if (kindName === 'mcp' && more.startsWith(CONSULT_TOOL)) return `Consultando ${more.slice(CONSULT_TOOL.length).replaceAll('_', ' ')}`;
  if (kindName === 'mcp') return `Consultando ${name}${more ? ` · ${more}` : ''}`;
  if (kindName === 'subagent') return `Sub-agente ${name}${more ? `: ${more}` : ''}`;
  if (kindName === 'skill') return `Usando ${name}`;
  if (name && more) return `${name} · ${more}`;
  return name || more || 'Trabalhando';
}

export function typingLine(streamed: string): string {
  const line =
    streamed
      .split('\n')
      .reverse()
      .find((entry) => entry.trim() !== '')
      ?.trim() ?? '';
  const characters = Array.from(line);
  return characters.length > TYPING_LINE_MAX ? `…${characters.slice(-TYPING_LINE_MAX).join('')}` : line;
}

// What the agent's own conversation shows for a chat delivery.
export const deliveryLabel = (chatName: string, sender: string, text: string, images: number): string =>
  `Chat ${chatName} · ${sender}: ${text || attachmentPhrase(images)}`;

export interface ChatPromptInput {
  chatName: string;
  agent: ChatAgent;
  agents: readonly ChatAgent[];
  // The conversation without the message being delivered.
  history: readonly ChatMessage[];
  sender: string;
  text: string;
  images: number;
}

function historyEntry(message: ChatMessage): string {
  const images = message.images?.length ?? 0;
  return `${message.name}: ${cut(message.text, HISTORY_TEXT_MAX)}${images ? ` [${attachmentPhrase(images)}]` : ''}`;
}

export function chatPrompt({ chatName, agent, agents, history, sender, text, images }: ChatPromptInput): string {
  const others = agents.filter((other) => other.id !== agent.id);
  const company = others.length ? ` e com ${others.map((other) => `${other.name} (${other.role})`).join(', ')}` : '';
  const recent = history.slice(-HISTORY_MESSAGES).map(historyEntry);
  return [
    `CHAT EM GRUPO "${chatName}"`,
    `Você é ${agent.name} numa conversa em grupo com o usuário${company}.`,
    'Responda em português, direto e curto, como numa conversa. Se a mensagem pedir trabalho, faça com as suas ferramentas e conte o que fez.',
    'Se lançar algo em segundo plano, diga o que ficou rodando e encerre o turno. Quando o processo terminar, a sua resposta volta para este chat sozinha, sem ninguém perguntar.',
    others.length ? 'Para falar com outro agente, comece uma linha da resposta com @Nome dele. Só chame outro agente quando precisar dele.' : '',
    recent.length ? `CONVERSA RECENTE\n${recent.join('\n\n')}` : '',
    `MENSAGEM PARA VOCÊ\n${sender}: ${text}`,
    images ? `A mensagem vem com ${attachmentPhrase(images)}. Olhe as imagens antes de responder.` : '',
  ]
    .filter((block) => block !== '')
    .join('\n\n');
}

const when = (time: number) => new Date(time).toLocaleString('pt-BR');

export function chatMarkdown(chatName: string, messages: readonly ChatMessage[]): string {
  const lines = [`# ${chatName}`, ''];
  for (const message of messages) {
    if (message.from === 'system') lines.push(...message.text.split('\n').map((line) => `> ${line}`));
    else {
      lines.push(`**${message.name}** · ${when(message.time)}`);
      if (message.text) lines.push('', message.text);
      const images = message.images ?? [];
      if (images.length) lines.push('', `_${attachmentPhrase(images.length)}: ${images.map((image) => image.name).join(', ')}_`);
    }
    lines.push('');
  }
  return lines.join('\n');
}
