// What the pull-request dialog derives from the branch situation and the
// user's fields: whether a new branch is needed, whether anything can be
// sent, and the sentences that say what will happen.
import type { PrRequest } from '../commands/git';
import { openPullRequest, plural, type PrContext, type PullRequest } from './git_records';

export interface PrFields {
  title: string;
  body: string;
  target: string;
  newBranch: string;
  draft: boolean;
}

export interface PrFormInput {
  context: PrContext | null;
  fields: PrFields;
  isolated: boolean;
  busy: boolean;
}

export interface PrForm {
  openPr: PullRequest | null;
  newBranchNeeded: boolean;
  nothingToSend: boolean;
  blocked: boolean;
  pushBranch: string;
}

// The fields once the context is read: the target is its base, a new branch
// is proposed when the work sits on the base, an open pull request lends its title.
export function fieldsFromContext(context: PrContext, fields: PrFields, initialTitle: string): PrFields {
  const onBase = !context.branch || context.branch === context.base;
  const open = openPullRequest(context);
  return {
    ...fields,
    target: context.base,
    newBranch: onBase ? context.suggested : fields.newBranch,
    title: open && !initialTitle ? open.title : fields.title,
  };
}

export function prForm({ context, fields, isolated, busy }: PrFormInput): PrForm {
  const openPr = openPullRequest(context);
  const target = fields.target.trim();
  const title = fields.title.trim();
  const newBranchNeeded = !!context && (!context.branch || context.branch === target);
  const changes = context?.changes ?? 0;
  const nothingToSend =
    !newBranchNeeded && changes === 0 && (openPr ? (context?.unpushed ?? 0) === 0 : (context?.ahead ?? 0) === 0);
  const blocked =
    !context ||
    !!context.problem ||
    busy ||
    nothingToSend ||
    (!openPr && (!title || !target)) ||
    (!!openPr && !title && changes > 0) ||
    (newBranchNeeded && (isolated || !fields.newBranch.trim()));
  const pushBranch = newBranchNeeded ? fields.newBranch.trim() : (context?.branch ?? '');
  return { openPr, newBranchNeeded, nothingToSend, blocked, pushBranch };
}

// The line above the fields: the way the work goes to the target.
export function routeLine(context: PrContext, form: PrForm, target: string, isolated: boolean): string {
  if (form.newBranchNeeded) {
    if (isolated) return 'A pasta isolada está sem branch próprio.';
    return `Você está em ${context.branch || 'HEAD destacado'}. O PR sai de um branch novo:`;
  }
  const files = context.changes > 0 ? ` · ${plural(context.changes, 'arquivo alterado', 'arquivos alterados')}` : '';
  return `${context.branch} → ${target.trim() || '…'} · ${plural(context.ahead, 'commit', 'commits')}${files}`;
}

export function nothingText(context: PrContext, form: PrForm, target: string): string {
  if (form.openPr) return 'O PR já tem tudo o que está neste branch.';
  return `Nada para levar: ${context.branch} não tem commits além de ${target.trim()}.`;
}

// One sentence on what sending does.
export function sendSummary(context: PrContext, form: PrForm, target: string): string {
  const commit = context.changes > 0 ? `Commita ${plural(context.changes, 'arquivo', 'arquivos')}, ` : '';
  const send = form.openPr
    ? `envia ${form.pushBranch} e atualiza o PR.`
    : `envia ${form.pushBranch} e abre o PR para ${target.trim()}.`;
  return commit + send;
}

export function prRequest(fields: PrFields, form: PrForm): PrRequest {
  return {
    title: fields.title.trim(),
    body: fields.body,
    draft: fields.draft,
    base: fields.target.trim(),
    branch: form.newBranchNeeded ? fields.newBranch.trim() : '',
  };
}

// The notice after a pull request was sent.
export const prDoneText = (pr: PullRequest, updated: boolean) => `PR #${pr.number} ${updated ? 'atualizado' : 'aberto'}.`;
