// The memory card's model: the server overview and setup the back end reports,
// the card a workspace gets when the memory is turned on, and the texts the
// card and its panel show.
import { isAgentTool } from '../constants';
import type { MemoryCard, Workspace } from '../model/types';
import { counted } from '../text';
import type { LlmSettings } from '../commands/assistant_memory';

export interface MemoryProject {
  workspace: string;
  project: string;
  pages: number;
  lastUpdated: string | null;
}

export interface MemoryOverview {
  serverUrl: string;
  online: boolean;
  projects: MemoryProject[];
  error: string | null;
}

export interface MemoryProviderChoice {
  id: string;
  label: string;
  description: string;
  keyVariable: string | null;
}

export interface MemorySetup {
  supported: boolean;
  llmSupported: boolean;
  installed: boolean;
  exe: string | null;
  dataDir: string;
  version: string | null;
  task: boolean;
  llm: LlmSettings;
  keyVariable: string | null;
  keyHint: string | null;
  providers: MemoryProviderChoice[];
}

export type MemoryAccess = 'read' | 'write';

export const NEW_PROJECT = '__new';

export const projectKey = (workspace: string, project: string) => `${workspace}::${project}`;

export function projectFromKey(key: string): { workspace: string; project: string } {
  const at = key.indexOf('::');
  return { workspace: key.slice(0, at), project: key.slice(at + 2) };
}

const dotted = (text: string) => text.replace(/\s+/g, '.');

// The names a new card looks for on the server: the folder's last part and the
// workspace's name, lower-cased.
function candidates(workspace: Workspace): string[] {
  const folder = workspace.cwd.split(/[\\/]/).filter(Boolean).pop() ?? '';
  return [folder, workspace.name].map((name) => name.trim().toLowerCase()).filter(Boolean);
}

// The card the memory starts with: the server's project named like the
// workspace when there is one, else a new project of that name.
export function newMemoryCard(workspace: Workspace, overview: MemoryOverview | null): MemoryCard {
  const names = candidates(workspace);
  const match = (overview?.projects ?? []).find((project) => {
    const name = project.project.toLowerCase();
    return names.some((candidate) => name === candidate || name === dotted(candidate));
  });
  const left = Math.min(0, ...workspace.nodes.map((node) => node.position.x));
  return {
    position: { x: left - 330, y: 120 },
    workspace: match?.workspace ?? 'default',
    project: match?.project ?? (names.length ? names[0].replace(/\s+/g, '-') : 'kestrova-workspace'),
    links: {},
  };
}

// The card's pages: unknown while the server is not known to answer.
export function cardPages(card: MemoryCard, overview: MemoryOverview | null): number | null {
  if (!overview?.online) return null;
  return overview.projects.find((entry) => entry.workspace === card.workspace && entry.project === card.project)?.pages ?? 0;
}

export function pagesText(pages: number): string {
  return counted(pages, 'página', 'páginas');
}

export function cardStatusText(online: boolean, pages: number | null): string {
  if (!online) return 'Servidor do ai-memory offline';
  if (pages === null) return 'Carregando…';
  if (pages === 0) return 'Projeto novo: criado na primeira gravação';
  return pagesText(pages);
}

export function accessCounts(card: MemoryCard): { readers: number; writers: number } {
  const values = Object.values(card.links);
  return { readers: values.filter((access) => access === 'read').length, writers: values.filter((access) => access === 'write').length };
}

export function cardFooterText(readers: number, writers: number): string {
  if (readers === 0 && writers === 0) return 'Ligue a um terminal para dar acesso';
  const parts: string[] = [];
  if (writers) parts.push(`${writers} ${writers === 1 ? 'grava' : 'gravam'}`);
  if (readers) parts.push(`${readers} ${readers === 1 ? 'lê' : 'leem'}`);
  return parts.join(', ');
}

// The panel's warning while the server does not answer.
export function overviewWarning(overview: MemoryOverview | null): string | null {
  if (!overview) return 'Consultando o servidor do ai-memory…';
  if (overview.online) return null;
  if (overview.error?.startsWith('auth: ')) return `Servidor em ${overview.serverUrl}: ${overview.error.slice(6)}`;
  return `O servidor do ai-memory não respondeu em ${overview.serverUrl}. Inicie o servidor e atualize.`;
}

export interface ProjectChoice {
  value: string;
  label: string;
  description: string;
}

export function projectChoices(card: MemoryCard, overview: MemoryOverview | null): ProjectChoice[] {
  const projects = overview?.projects ?? [];
  const choices: ProjectChoice[] = projects.map((entry) => ({
    value: projectKey(entry.workspace, entry.project),
    label: entry.project,
    description: `${pagesText(entry.pages)} no workspace ${entry.workspace}`,
  }));
  if (!projects.some((entry) => entry.workspace === card.workspace && entry.project === card.project))
    choices.push({ value: projectKey(card.workspace, card.project), label: card.project, description: 'Novo: criado na primeira gravação' });
  choices.push({ value: NEW_PROJECT, label: 'Criar projeto novo…', description: 'Um nome só para a memória deste workspace' });
  return choices;
}

// The note under the access list, naming the shell instances that never use the memory.
export function accessNote(workspace: Workspace): string {
  const base = 'Sem acesso, a instância não consulta nem grava a memória. Vale a partir da próxima tarefa, mesmo com a sessão aberta.';
  const shells = workspace.nodes.filter((node) => !isAgentTool(node.data.tool)).length;
  if (shells === 0) return base;
  return `${base} ${shells === 1 ? 'O terminal' : `Os ${shells} terminais`} de shell não usam a memória.`;
}

// The card with an instance's access set, or its entry removed for "none".
export function withAccess(card: MemoryCard, instanceId: string, access: MemoryAccess | 'none'): MemoryCard {
  const { [instanceId]: _dropped, ...links } = card.links;
  return { ...card, links: access === 'none' ? links : { ...links, [instanceId]: access } };
}
