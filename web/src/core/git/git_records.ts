// The back end's Git and GitHub records as the page reads them.

export interface RepoStatus {
  root: string;
  name: string;
  // Empty on a detached HEAD.
  branch: string;
  upstream?: string | null;
  ahead: number;
  behind: number;
  changes: number;
  // The instance folders the back end placed in this repository.
  paths: string[];
}

export interface PrChecks {
  passed: number;
  failed: number;
  pending: number;
}

export interface PullRequest {
  number: number;
  url: string;
  title: string;
  // As the GitHub CLI reports it; only "OPEN" counts as open.
  state: string;
  draft: boolean;
  checks: PrChecks;
}

export interface PrContext {
  branch: string;
  base: string;
  ahead: number;
  unpushed: number;
  changes: number;
  problem?: string | null;
  suggested: string;
  pr?: PullRequest | null;
}

export interface WorktreeStatus {
  branch: string;
  target: string;
  ahead: number;
  changed: number;
  conflicts: number;
}

export type WorktreeMergeResult =
  | { outcome: 'merged'; commits: number; target: string }
  | { outcome: 'nothing'; target: string }
  | { outcome: string; target: string; files?: string[]; sentToAgent?: boolean };

// The pull request of a context when it is open.
export const openPullRequest = (context: PrContext | null | undefined): PullRequest | null =>
  context?.pr?.state === 'OPEN' ? context.pr : null;

// "1 arquivo alterado", "2 arquivos alterados".
export const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

// The checks in a few words, and how they look; null when there are none.
export function checksSummary(checks: PrChecks): { text: string; tone: 'failed' | 'pending' | 'passed' } | null {
  if (checks.failed > 0) return { text: plural(checks.failed, 'check falhou', 'checks falharam'), tone: 'failed' };
  if (checks.pending > 0) return { text: plural(checks.pending, 'check rodando', 'checks rodando'), tone: 'pending' };
  if (checks.passed > 0) return { text: 'checks ok', tone: 'passed' };
  return null;
}

// One changed file of an AI commit plan; oldPath only for a rename.
export interface PlanFile {
  path: string;
  oldPath?: string | null;
  status: string;
}

// A commit as the AI proposed it.
export interface RawCommit {
  message: string;
  summary: string;
  files: string[];
}

// What git_ai_plan gives: the snapshot's tree id, its changed files and the proposed commits.
export interface CommitPlan {
  fingerprint: string;
  files: PlanFile[];
  commits: RawCommit[];
}

export interface CreatedCommit {
  hash: string;
  message: string;
}

// What git_ai_commit gives; base is null when the repository had no commit before.
export interface CommitOutcome {
  base?: string | null;
  created: CreatedCommit[];
  pushed: boolean;
  error?: string | null;
  status: RepoStatus;
}
