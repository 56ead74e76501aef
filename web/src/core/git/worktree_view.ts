// What an instance node shows of its isolated folder: the chip, the menu's
// status line, the notices after a merge, and the pull-request offer drawn
// from a finished task.
import { checksSummary, openPullRequest, plural, type PrContext, type PullRequest, type WorktreeMergeResult, type WorktreeStatus } from './git_records';

// GitHub shows this much of a title on one line.
const TITLE_MAX = 72;
// The branch prefix the back end gives isolated folders; the chip leaves it out.
const BRANCH_PREFIX = 'kestrova/';
const MARKER_LINE = /^\s*KESTROVA_[A-Z_]+\s*$/;

export const chipBranch = (branch: string) => (branch.startsWith(BRANCH_PREFIX) ? branch.slice(BRANCH_PREFIX.length) : branch);

// The chip's count: the conflicts, else the work not yet brought; null when none.
export function chipCount(status: WorktreeStatus): number | null {
  if (status.conflicts > 0) return status.conflicts;
  const pending = status.ahead + status.changed;
  return pending > 0 ? pending : null;
}

export function worktreeLine(status: WorktreeStatus, pr: PullRequest | null): string {
  const checks = pr && checksSummary(pr.checks);
  const prPart = checks ? ` · PR: ${checks.text}` : '';
  if (status.conflicts > 0) return `${plural(status.conflicts, 'arquivo', 'arquivos')} em conflito${prPart}`;
  return `${plural(status.ahead, 'commit', 'commits')} · ${plural(status.changed, 'arquivo alterado', 'arquivos alterados')}${prPart}`;
}

export function mergeNotice(result: WorktreeMergeResult, name: string): { text: string; kind: 'info' | 'warning' } {
  if (result.outcome === 'merged' && 'commits' in result)
    return { text: `${plural(result.commits, 'commit levado', 'commits levados')} para ${result.target}.`, kind: 'info' };
  if (result.outcome === 'nothing') return { text: `Nada novo para levar a ${result.target}.`, kind: 'info' };
  const files = 'files' in result ? (result.files?.length ?? 0) : 0;
  const conflicts = `Conflitos com ${result.target} em ${plural(files, 'arquivo', 'arquivos')}`;
  const sent = 'sentToAgent' in result && result.sentToAgent;
  return {
    text: sent
      ? `${conflicts}: ${name} vai resolver. Depois, clique em Trazer mudanças de novo.`
      : `${conflicts}. Abra a sessão para ${name} resolver e clique em Trazer mudanças de novo.`,
    kind: 'warning',
  };
}

// The first non-blank line of the task, cut to fit a title.
export function offerTitle(task: string): string {
  const line = task.split('\n').find((candidate) => candidate.trim())?.trim() ?? '';
  return line.length > TITLE_MAX ? `${line.slice(0, TITLE_MAX - 1).trimEnd()}…` : line;
}

// The task and the agent's answer, without its outcome marker lines.
export function offerBody(task: string, answer: string): string {
  const summary = answer
    .split('\n')
    .filter((line) => !MARKER_LINE.test(line))
    .join('\n')
    .trim();
  const sections = [
    ['## Tarefa', task.trim()],
    ['## Resumo', summary],
  ].filter(([, text]) => text);
  return sections.map(([heading, text]) => `${heading}\n\n${text}`).join('\n\n');
}

// Whether a finished task left something a pull request could take.
export function somethingToSend(context: PrContext): boolean {
  if (context.problem) return false;
  if (context.changes > 0) return true;
  return openPullRequest(context) ? context.unpushed > 0 : context.ahead > 0;
}

export const offerText = (pr: PullRequest | null) =>
  pr ? `Tarefa concluída. Enviar as mudanças para o PR #${pr.number}?` : 'Tarefa concluída. Abrir um PR com as mudanças?';
