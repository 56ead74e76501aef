// Reading the assistant's arguments and the checks its operations share.
import { isAgentTool, ROLES } from '../constants';
import type { Workspace } from '../model/types';

export type Args = Record<string, unknown>;

// args as an object; anything else reads as an empty one.
export const argsOf = (value: unknown): Args =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Args) : {};

// Texts and booleans count only with their JSON kind; anything else is absent.
export const textArg = (args: Args, key: string): string | undefined =>
  typeof args[key] === 'string' ? (args[key] as string) : undefined;
export const flagArg = (args: Args, key: string): boolean | undefined =>
  typeof args[key] === 'boolean' ? (args[key] as boolean) : undefined;
export const numberArg = (args: Args, key: string): number | undefined =>
  typeof args[key] === 'number' && Number.isFinite(args[key]) ? (args[key] as number) : undefined;
export const textsArg = (args: Args, key: string): string[] =>
  Array.isArray(args[key]) ? (args[key] as unknown[]).filter((item): item is string => typeof item === 'string') : [];
// A trimmed text, or undefined when absent or blank.
export const filledArg = (args: Args, key: string): string | undefined => textArg(args, key)?.trim() || undefined;

export const FIVE_TOOLS = ['shell', 'claude', 'codex', 'opencode', 'cursor'];

export function checkTool(value: unknown): string {
  if (typeof value === 'string' && FIVE_TOOLS.includes(value)) return value;
  throw new Error(`Ferramenta inválida: ${String(value)}. Use claude, codex, opencode, cursor ou shell.`);
}

export function checkRole(value: string | undefined): void {
  if (value !== undefined && !(ROLES as readonly string[]).includes(value))
    throw new Error(`Papel inválido: ${value}. Use Desenvolvedor, Revisor, Testador, Livre.`);
}

// Full permissions are the user's to turn on, never the assistant's.
export function checkFullPermissions(requested: boolean | undefined, current: boolean): void {
  if (requested === true && !current)
    throw new Error(
      'Permissões totais só podem ser ativadas pelo usuário, nas configurações da instância. Crie ou mantenha a instância sem elas e avise o usuário.',
    );
}

export function instanceOf(workspace: Workspace, id: string | undefined) {
  const node = workspace.nodes.find((entry) => entry.id === id);
  if (!node) throw new Error(`Instância não encontrada: ${id}.`);
  return node;
}

// The instances a card is linked to: agents of the workspace, each once.
export function cardLinks(workspace: Workspace, ids: string[]): string[] {
  const links: string[] = [];
  for (const id of ids) {
    const node = instanceOf(workspace, id);
    if (!isAgentTool(node.data.tool))
      throw new Error(`${node.data.name} é um terminal: cards são ligados só a instâncias de Claude Code, Codex, OpenCode ou Cursor.`);
    if (!links.includes(id)) links.push(id);
  }
  return links;
}
