// The composer's slash commands: parsing a sent text and the command menu.
export const SLASH_COMMANDS = [
  { name: 'clear', hint: '', description: 'Começar uma conversa nova neste card' },
  { name: 'compact', hint: '', description: 'Resumir a conversa para liberar contexto' },
  { name: 'status', hint: '', description: 'Modelo, conta, pasta e sessão desta instância' },
  { name: 'usage', hint: '', description: 'Uso de todas as contas' },
  { name: 'model', hint: '[modelo]', description: 'Trocar o modelo' },
  { name: 'effort', hint: '[nível]', description: 'Trocar o esforço' },
  { name: 'resume', hint: '[busca]', description: 'Retomar uma conversa anterior desta pasta' },
  { name: 'login', hint: '', description: 'Entrar numa conta desta ferramenta em Contas' },
  { name: 'help', hint: '', description: 'Comandos e atalhos do composer' },
] as const;

export type SlashCommand = (typeof SLASH_COMMANDS)[number]['name'];

const isCommand = (word: string): word is SlashCommand => SLASH_COMMANDS.some((command) => command.name === word);

// A known command with its trimmed argument; null for anything to send as a task.
export function parseSlash(text: string): { command: SlashCommand; argument: string } | null {
  const found = /^\/(\S+)(?:\s+([\s\S]*))?$/.exec(text.trim());
  if (!found) return null;
  const word = found[1].toLowerCase();
  return isCommand(word) ? { command: word, argument: (found[2] ?? '').trim() } : null;
}

// The commands offered for "/" and the word typed after it.
export function commandSuggestions(word: string) {
  const typed = word.toLowerCase();
  const matching = SLASH_COMMANDS.filter((command) => command.name.startsWith(typed));
  if (matching.length === 1 && matching[0].name === typed) return [];
  return matching;
}
