// Git, GitHub and IDE commands.
import type { PoolAccount } from './accounts';
import { invoke } from './bridge';

export interface PrRequest {
  title: string;
  body: string;
  base: string;
  branch: string;
  draft: boolean;
}

export interface IdeEntry {
  label: string;
  path: string;
}

export const git_repos = <Status>(workspace: string, paths: string[]) =>
  invoke<Status[]>('git_repos', { workspace, paths });
export const git_commit_push = <Status>(root: string, message: string) =>
  invoke<Status>('git_commit_push', { root, message });
export const git_push = <Status>(root: string) => invoke<Status>('git_push', { root });
export const git_pull = <Status>(root: string) => invoke<Status>('git_pull', { root });
export const github_pr_context = <PrContext>(root: string) => invoke<PrContext>('github_pr_context', { root });
export const github_pr_open = <PullRequest>(root: string, request: PrRequest) =>
  invoke<PullRequest>('github_pr_open', { root, request });
export const github_browse = (url: string) => invoke<void>('github_browse', { url });
// `accounts`: the tool's saved accounts, one of which runs the analysis when
// the tool's own login is missing.
export const git_ai_plan = <Plan>(root: string, tool: string, model: string, accounts: PoolAccount[]) =>
  invoke<Plan>('git_ai_plan', { root, tool, model, accounts });
export const git_ai_plan_cancel = (root: string) => invoke<void>('git_ai_plan_cancel', { root });
export const git_ai_commit = <Outcome>(
  root: string,
  fingerprint: string,
  commits: Record<string, unknown>[],
  push: boolean,
) => invoke<Outcome>('git_ai_commit', { root, fingerprint, commits, push });
export const git_ai_undo = <Status>(root: string, base: string, head: string) =>
  invoke<Status>('git_ai_undo', { root, base, head });
export const ide_list = () => invoke<IdeEntry[]>('ide_list');
export const ide_open = (ide: string, folder: string) => invoke<void>('ide_open', { ide, folder });
