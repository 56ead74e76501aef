// Who a group chat message is for: the agents it names as addressees or with
// "@", everyone on "@todos", and the agents an agent's reply calls at the start
// of a line. Names match in any letter case, literally, and end where no
// Unicode letter, digit or "_" follows.
import type { Avatar } from '../model/types';

export interface ChatAgent {
  id: string;
  name: string;
  role: string;
  tool: string;
  avatar: Avatar;
}

const WORD = '[\\p{L}\\p{N}_]';
const NOT_WORD_AFTER = `(?!${WORD})`;

const literal = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

const QUOTED_LINE = /^\s*>/;

// The message without its quoted lines, its start trimmed.
export const unquoted = (text: string): string =>
  text
    .split('\n')
    .filter((line) => !QUOTED_LINE.test(line))
    .join('\n')
    .trimStart();

const EVERYONE = new RegExp(`(?:^|\\s)@todos${NOT_WORD_AFTER}`, 'iu');

const opensAddressedTo = (text: string, name: string) => new RegExp(`^\\s*@?${literal(name)}\\s*[,:]`, 'iu').test(text);

const mentions = (text: string, name: string) =>
  new RegExp(`(?:^|[^\\p{L}\\p{N}_])@${literal(name)}${NOT_WORD_AFTER}`, 'iu').test(text);

const longestFirst = (agents: readonly ChatAgent[]) => [...agents].sort((a, b) => b.name.length - a.name.length);

const named = (agents: readonly ChatAgent[], picked: (agent: ChatAgent) => boolean) =>
  agents.filter((agent) => agent.name !== '' && picked(agent)).map((agent) => agent.id);

// Empty when the message names nobody (it then goes to everyone).
export function chatRecipients(message: string, agents: readonly ChatAgent[]): string[] {
  const text = unquoted(message);
  if (EVERYONE.test(text)) return agents.map((agent) => agent.id);
  const addressed = longestFirst(agents).find((agent) => agent.name !== '' && opensAddressedTo(text, agent.name));
  return named(agents, (agent) => agent === addressed || mentions(text, agent.name));
}

// The other agents whose name opens a line of the reply after "@".
export function relayMentions(reply: string, agents: readonly ChatAgent[], authorId: string): string[] {
  return named(
    agents,
    (agent) => agent.id !== authorId && new RegExp(`^[^\\S\\n]*@${literal(agent.name)}${NOT_WORD_AFTER}`, 'imu').test(reply),
  );
}

export interface TextPart {
  text: string;
  mention: boolean;
}

// A bubble's text split where "@" names an agent of the chat (longest names
// first) or "todos", for marking the mentions.
export function mentionParts(text: string, names: readonly string[]): TextPart[] {
  const alternatives = [...names.filter((name) => name !== ''), 'todos'].sort((a, b) => b.length - a.length).map(literal);
  const pattern = new RegExp(`@(?:${alternatives.join('|')})${NOT_WORD_AFTER}`, 'giu');
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > last) parts.push({ text: text.slice(last, match.index), mention: false });
    parts.push({ text: match[0], mention: true });
    last = match.index + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), mention: false });
  return parts;
}
