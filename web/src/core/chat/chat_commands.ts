// The chat composer's slash commands and its two menus: the commands after
// "/" and the agents after "@".
import { suggestionContext } from '../composer/suggestions';
import type { ChatAgent } from './chat_addressing';

export type ChatCommandName = 'summary' | 'continue' | 'stop' | 'export' | 'clear' | 'help';

export interface ChatCommand {
  name: ChatCommandName;
  hint: string;
  description: string;
}

export const CHAT_COMMANDS: readonly ChatCommand[] = [
  { name: 'summary', hint: '[@Nome]', description: 'Pedir um resumo do que foi decidido e do que falta' },
  { name: 'continue', hint: '', description: 'Liberar as respostas que pararam no limite' },
  { name: 'stop', hint: '', description: 'Interromper quem está respondendo' },
  { name: 'export', hint: '', description: 'Copiar a conversa em Markdown' },
  { name: 'clear', hint: '', description: 'Apagar as mensagens e começar conversa nova nos terminais' },
  { name: 'help', hint: '', description: 'Comandos e atalhos do chat' },
];

export const CHAT_SHORTCUTS: readonly [string, string][] = [
  ['Enter', 'Envia a mensagem'],
  ['Shift+Enter', 'Quebra a linha'],
  ['@', 'Chama um agente, ou @todos'],
  ['/', 'Abre os comandos'],
  ['↑', 'Com o campo vazio, repete a última mensagem'],
  ['Ctrl+V', 'Cola uma imagem'],
  ['Esc', 'Fecha o menu'],
];

// A known command and the rest of the draft as its argument; an unknown name is
// an ordinary message.
export function chatCommand(draft: string): { command: ChatCommand; argument: string } | null {
  const match = /^\/(\S+)(?:\s+([\s\S]*))?$/.exec(draft);
  const command = match && CHAT_COMMANDS.find((entry) => entry.name === match[1].toLowerCase());
  return command ? { command, argument: match[2] ?? '' } : null;
}

export interface ChatMenuEntry {
  label: string;
  hint: string;
  detail: string;
  // What picking it inserts.
  insert: string;
  // A command without argument runs at once on Enter or a click.
  runs?: ChatCommand;
}

export interface ChatMenu {
  kind: 'command' | 'mention';
  entries: ChatMenuEntry[];
  // Where the token being replaced starts.
  at: number;
}

export function chatMenu(draft: string, caret: number, dismissed: string | null, agents: readonly ChatAgent[]): ChatMenu | null {
  const context = suggestionContext(draft, caret, dismissed);
  if (context?.kind === 'command') {
    const entries = CHAT_COMMANDS.filter((command) => command.name.startsWith(context.word.toLowerCase())).map((command) => ({
      label: `/${command.name}`,
      hint: command.hint,
      detail: command.description,
      insert: `/${command.name} `,
      ...(command.hint ? {} : { runs: command }),
    }));
    return entries.length ? { kind: 'command', entries, at: 0 } : null;
  }
  if (context?.kind === 'mention') {
    const typed = context.word.toLowerCase();
    const entries = [
      ...agents.map((agent) => ({ label: `@${agent.name}`, hint: '', detail: agent.role, insert: `@${agent.name} ` })),
      { label: '@todos', hint: '', detail: 'Todos os agentes do chat', insert: '@todos ' },
    ].filter((entry) => entry.label.slice(1).toLowerCase().includes(typed));
    return entries.length ? { kind: 'mention', entries, at: context.at } : null;
  }
  return null;
}

// The draft with the token at `at` (up to the caret) replaced by the entry,
// the rest joined after it without its leading white space, and the caret
// right after the inserted text.
export function pickEntry(draft: string, caret: number, at: number, entry: ChatMenuEntry): { text: string; caret: number } {
  const before = draft.slice(0, at);
  const after = draft.slice(caret).trimStart();
  return { text: `${before}${entry.insert}${after}`, caret: before.length + entry.insert.length };
}

// "Responder citando": up to four non-blank lines quoted, then the author
// called when it is an agent, then the draft.
export function quoteReply(text: string, author: string | null, draft: string): string {
  const quoted = text
    .split('\n')
    .filter((line) => line.trim() !== '')
    .slice(0, 4)
    .map((line) => `> ${Array.from(line).length > 160 ? `${Array.from(line).slice(0, 160).join('')}…` : line}`);
  return `${quoted.join('\n')}\n\n${author ? `@${author} ` : ''}${draft.trim()}`;
}

// A chip's "@<name> " after the draft, one blank apart.
export function withChip(draft: string, name: string): string {
  const kept = draft.trimEnd();
  return `${kept}${kept ? ' ' : ''}@${name} `;
}
