// The AI commit dialog as pure rules: which AI plans, the proposed commits the
// user reviews (messages, moves, exclusions) and the dialog's texts.
import type { ProviderListing } from '../commands/accounts';
import type { CatalogModel } from '../agent/model_catalog';
import type { GitSettings } from '../model/types';
import { counted } from '../text';
import type { CommitOutcome, CommitPlan, PlanFile } from './git_records';

export type AiCommitStage = 'setup' | 'analysing' | 'review' | 'committing' | 'done';

// The tool choice that opens the provider form instead of choosing.
export const ADD_PROVIDER = '__add-provider';
const PROVIDER_PREFIX = 'api:';
// The file drop-down's choice of a commit of its own.
export const NEW_COMMIT = 'new';

export interface ChoiceOption {
  value: string;
  label: string;
  description?: string;
  disabled?: boolean;
}

export const aiTool = (settings: GitSettings | undefined) => settings?.aiTool || 'claude';
export const aiModel = (settings: GitSettings | undefined, tool: string) => settings?.aiModels?.[tool] ?? '';
export const aiPush = (settings: GitSettings | undefined) => settings?.aiPush ?? true;
export const withAiModel = (settings: GitSettings | undefined, tool: string, model: string) => ({
  ...settings?.aiModels,
  [tool]: model,
});

export const providerTool = (id: string) => `${PROVIDER_PREFIX}${id}`;
// The provider id a tool value names, or null for the two command-line tools.
export const providerIdOf = (tool: string) => (tool.startsWith(PROVIDER_PREFIX) ? tool.slice(PROVIDER_PREFIX.length) : null);

export function chosenProvider(tool: string, providers: readonly ProviderListing[]): ProviderListing | undefined {
  const id = providerIdOf(tool);
  return id === null ? undefined : providers.find((provider) => provider.id === id);
}

// The base address without its scheme, up to the first "/".
export const providerHost = (baseUrl: string) => baseUrl.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '').split('/')[0];
export const providerPlace = (provider: ProviderListing) => `${provider.model} · ${providerHost(provider.baseUrl)}`;

export function toolChoices(providers: readonly ProviderListing[], tool: string, providersKnown: boolean): ChoiceOption[] {
  const missing = providersKnown && providerIdOf(tool) !== null && !chosenProvider(tool, providers);
  return [
    { value: 'claude', label: 'Claude Code', description: 'CLI instalada' },
    { value: 'codex', label: 'Codex', description: 'CLI instalada' },
    ...providers.map((provider) => ({
      value: providerTool(provider.id),
      label: provider.name,
      description: `${providerPlace(provider)}${provider.hasKey ? '' : ' · sem key'}`,
    })),
    ...(missing ? [{ value: tool, label: 'Provedor removido', disabled: true }] : []),
    { value: ADD_PROVIDER, label: 'Adicionar provedor por API key…', description: 'DeepSeek, OpenAI, OpenRouter, Gemini, Ollama…' },
  ];
}

const CLAUDE_MODELS: ChoiceOption[] = [
  { value: 'haiku', label: 'Haiku', description: 'Mais rápido e barato' },
  { value: 'sonnet', label: 'Sonnet' },
  { value: 'opus', label: 'Opus' },
];

// The model drop-down of a command-line tool; the chosen Codex model stays listed.
export function modelChoices(tool: 'claude' | 'codex', catalog: readonly CatalogModel[], chosen: string): ChoiceOption[] {
  const cliDefault = { value: '', label: 'Padrão da CLI' };
  if (tool === 'claude') return [cliDefault, ...CLAUDE_MODELS];
  const listed = catalog.map((entry) => ({ value: entry.model, label: entry.displayName || entry.model, description: entry.model }));
  const kept = chosen && !catalog.some((entry) => entry.model === chosen) ? [{ value: chosen, label: chosen }] : [];
  return [cliDefault, ...listed, ...kept];
}

export function toolName(tool: string, providers: readonly ProviderListing[]): string {
  if (tool === 'claude') return 'Claude Code';
  if (tool === 'codex') return 'Codex';
  return chosenProvider(tool, providers)?.name ?? 'provedor';
}

// A proposed commit as the user reviews it; ids are never reused within a dialog.
export interface ReviewCommit {
  id: number;
  message: string;
  summary: string;
  files: string[];
  include: boolean;
}

export interface Review {
  commits: ReviewCommit[];
  // The next local id.
  next: number;
}

export function reviewFromPlan(plan: CommitPlan, next: number): Review {
  const commits = plan.commits.map((commit, index) => ({
    id: next + index,
    message: commit.message,
    summary: commit.summary,
    files: [...commit.files],
    include: true,
  }));
  return { commits, next: next + commits.length };
}

// Moves a file to another commit or to a new one at the end; commits left
// without files are dropped.
export function moveFile(review: Review, path: string, target: number | typeof NEW_COMMIT): Review {
  const from = review.commits.find((commit) => commit.files.includes(path));
  if (!from || from.id === target) return review;
  const known = target === NEW_COMMIT || review.commits.some((commit) => commit.id === target);
  if (!known) return review;
  const moved = review.commits.map((commit) => {
    if (commit.id === from.id) return { ...commit, files: commit.files.filter((file) => file !== path) };
    if (commit.id === target) return { ...commit, files: [...commit.files, path] };
    return commit;
  });
  const added = target === NEW_COMMIT ? [{ id: review.next, message: '', summary: '', files: [path], include: true }] : [];
  return {
    commits: [...moved, ...added].filter((commit) => commit.files.length > 0),
    next: review.next + added.length,
  };
}

export const changeCommit = (review: Review, id: number, change: Partial<Pick<ReviewCommit, 'message' | 'include'>>): Review => ({
  ...review,
  commits: review.commits.map((commit) => (commit.id === id ? { ...commit, ...change } : commit)),
});

export const includedCommits = (review: Review) => review.commits.filter((commit) => commit.include);
export const blankMessage = (review: Review) => includedCommits(review).some((commit) => !commit.message.trim());
export const canCommit = (review: Review) => includedCommits(review).length > 0 && !blankMessage(review);
// What git_ai_commit takes: the included commits in their order.
export const commitInputs = (review: Review) => includedCommits(review).map(({ message, files }) => ({ message, files }));

const STATUS_LABELS: Record<string, string> = { A: 'novo', M: 'alterado', D: 'removido', R: 'renomeado', T: 'tipo' };

// A file's label; one missing from the plan's list counts as changed.
export function fileStatusLabel(file: PlanFile | undefined): string {
  const status = file?.status ?? 'M';
  return STATUS_LABELS[status] ?? status;
}

export const workingNotice = (names: string[]) =>
  `${names.join(', ')} ${names.length > 1 ? 'estão' : 'está'} trabalhando neste repositório. A análise pode pegar arquivos pela metade.`;

export const setupIntro = (changes: number) => {
  const one = changes === 1;
  return `A IA lê ${one ? 'a' : 'as'} ${counted(changes, 'alteração', 'alterações')} e os últimos commits, propõe como ${one ? 'separá-la' : 'separá-las'} e escreve as mensagens no estilo do repositório. Nada é commitado antes da sua confirmação, e os commits não levam Co-Authored-By.`;
};

export const analysingText = (name: string) => `Analisando com ${name}… pode levar um minuto.`;
export const analyseButton = (changes: number) => `Analisar ${counted(changes, 'arquivo', 'arquivos')}`;

export const reviewIntro = (review: Review, plan: CommitPlan) =>
  `${counted(review.commits.length, 'commit proposto', 'commits propostos')} para ${counted(plan.files.length, 'arquivo', 'arquivos')}, na ordem em que serão feitos. Edite as mensagens, mova arquivos ou desmarque o que não quer commitar agora.`;

export const fileCount = (count: number) => counted(count, 'arquivo', 'arquivos');

export function commitButton(review: Review, stage: AiCommitStage, push: boolean): string {
  if (stage === 'committing') return push ? 'Commitando e enviando…' : 'Commitando…';
  return `Fazer ${counted(includedCommits(review).length, 'commit', 'commits')}`;
}

export const doneToast = (repoName: string, outcome: CommitOutcome) =>
  `${repoName}: ${counted(outcome.created.length, 'commit criado', 'commits criados')}${outcome.pushed ? ' e enviados' : ''}.`;

// The created commits after the commit, an undo or a push.
export interface Result {
  outcome: CommitOutcome;
  pushed: boolean;
  undone: boolean;
}

// Undo needs the base; push does not.
export const canPushAfter = (result: Result | null) =>
  !!result && result.outcome.created.length > 0 && !result.pushed && !result.undone;
export const canUndo = (result: Result | null) => canPushAfter(result) && !!result?.outcome.base;

export function doneLine(result: Result, upstream: string | null | undefined): string {
  if (result.undone) return 'Commits desfeitos. As alterações continuam nos arquivos.';
  if (result.pushed) return `Enviados para ${upstream || 'origin'}.`;
  if (result.outcome.created.length > 0) return 'Commits criados localmente, sem push.';
  return 'Nenhum commit foi criado.';
}

export const shortHash = (hash: string) => hash.slice(0, 7);
export const subjectLine = (message: string) => message.split('\n')[0];
