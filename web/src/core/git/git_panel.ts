// What the Git panel shows for the workspace's repositories: the top-bar
// button, each repository's actions and texts, and the IDE choices.
import type { IdeEntry } from '../commands/git';
import type { GitSettings, Workspace } from '../model/types';
import { openPullRequest, plural, type PrContext, type RepoStatus } from './git_records';

// Session states in which an instance may be writing files.
const WORKING_STATES = new Set(['working', 'approval', 'starting']);

// The option value of "Outro executável…"; no executable path is empty.
export const OTHER_IDE = '\u0000other';

// The non-empty folders of the workspace's instances, in instance order.
export const instanceFolders = (workspace: Workspace): string[] =>
  workspace.nodes.map((node) => node.data.cwd).filter((folder) => !!folder);

export function gitButtonText(repos: RepoStatus[]): string {
  if (repos.length === 1 && repos[0].branch) return repos[0].branch;
  return plural(repos.length, 'repositório', 'repositórios');
}

export const reposWithChanges = (repos: RepoStatus[]) => repos.filter((repo) => repo.changes > 0).length;

export const changesText = (changes: number) =>
  changes > 0 ? plural(changes, 'arquivo alterado', 'arquivos alterados') : 'Sem alterações';

export interface RepoActions {
  commit: boolean;
  push: boolean;
  // The pull-request button's text, or null when it is not shown.
  pullRequest: string | null;
  pull: boolean;
}

export function repoActions(repo: RepoStatus, context: PrContext | undefined): RepoActions {
  const open = openPullRequest(context);
  return {
    commit: repo.changes > 0,
    push: repo.changes === 0 && (repo.ahead > 0 || !repo.upstream),
    pullRequest: context && !context.problem ? (open ? `Enviar para o PR #${open.number}` : 'Abrir PR') : null,
    pull: !!repo.upstream,
  };
}

// The names of the instances working in the repository's folders.
export function workingNames(repo: RepoStatus, workspace: Workspace, states: Record<string, string>): string[] {
  return workspace.nodes
    .filter((node) => repo.paths.includes(node.data.cwd) && WORKING_STATES.has(states[node.id] ?? ''))
    .map((node) => node.data.name);
}

export function workingWarning(names: string[]): string {
  const verb = names.length > 1 ? 'estão' : 'está';
  return `${names.join(', ')} ${verb} trabalhando neste repositório. O commit pode levar arquivos pela metade.`;
}

export const commitLine = (repo: RepoStatus): string =>
  `Commita ${plural(repo.changes, 'arquivo', 'arquivos')} e envia para ${repo.upstream || 'origin (novo branch)'}.`;

export const commitDoneText = (repo: RepoStatus) => `${repo.name}: commit enviado para ${repo.upstream || 'origin'}.`;

// The workspace's IDE: the stored one, else the first detected.
export const workspaceIde = (settings: GitSettings | undefined, ides: IdeEntry[]) => settings?.ide || ides[0]?.path || '';

export const repoIde = (settings: GitSettings | undefined, ides: IdeEntry[], root: string) =>
  settings?.repoIdes?.[root] || workspaceIde(settings, ides);

// A detected IDE's label, else the path's last segment, else "IDE".
export function ideLabel(ides: IdeEntry[], path: string): string {
  return ides.find((ide) => ide.path === path)?.label || path.split(/[\\/]/).pop() || 'IDE';
}

export interface IdeChoice {
  value: string;
  label: string;
  description?: string;
  disabled?: boolean;
}

// The picker's options; `inherited` (the workspace IDE's label) only for a repository's picker.
export function ideChoices(ides: IdeEntry[], value: string, inherited: string | null, compact = false): IdeChoice[] {
  const first: IdeChoice[] =
    inherited !== null
      ? [{ value: '', label: compact ? `Padrão (${inherited})` : `Padrão do workspace (${inherited})` }]
      : value
        ? []
        : [{ value: '', label: 'Nenhuma IDE encontrada', disabled: true }];
  const detected = ides.map((ide) => ({ value: ide.path, label: ide.label, description: ide.path }));
  const kept = value && !ides.some((ide) => ide.path === value) ? [{ value, label: ideLabel(ides, value) }] : [];
  return [...first, ...detected, ...kept, { value: OTHER_IDE, label: 'Outro executável…', description: 'Escolher o executável da sua IDE' }];
}

// The settings after a change from the panel: merged, and still on.
export const mergedGitSettings = (current: GitSettings | undefined, change: Partial<GitSettings>): GitSettings => ({
  ...current,
  ...change,
  enabled: true,
});

// The repository IDEs with one root set to `ide`, or dropped when it is empty.
export function withRepoIde(repoIdes: Record<string, string> | undefined, root: string, ide: string): Record<string, string> {
  const { [root]: _dropped, ...rest } = repoIdes ?? {};
  return ide ? { ...rest, [root]: ide } : rest;
}
