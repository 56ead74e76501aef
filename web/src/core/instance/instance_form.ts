// The instance dialog's form record and its conversions to and from an
// instance's stored data.
import { isAgentTool, toolInfo } from '../constants';
import type { Avatar, InstanceData } from '../model/types';
import { defaultShell, normalizeShell, shellDisplayName, type Platform, platform } from '../platform';
import { derivedAvatar } from './avatar';

export interface InstanceForm {
  name: string;
  tool: string;
  shell: string;
  role: string;
  instructions: string;
  startupCommand: string;
  bypassPermissions: boolean;
  leanReads: boolean;
  worktree: boolean;
  offerPr: boolean;
  freshPerTask?: boolean;
  model: string;
  effort: string;
  cwd: string;
  account: string;
  avatar?: Avatar;
}

export const NAME_MAX = 60;

export function defaultForm(on: Platform = platform()): InstanceForm {
  return {
    name: 'Terminal',
    tool: 'shell',
    shell: defaultShell(on),
    role: 'Livre',
    instructions: '',
    startupCommand: '',
    bypassPermissions: false,
    leanReads: false,
    worktree: false,
    offerPr: true,
    model: '',
    effort: '',
    cwd: '',
    account: '',
  };
}

export function formFromData(data: InstanceData, instanceId?: string, on: Platform = platform()): InstanceForm {
  return {
    name: data.name,
    tool: data.tool,
    shell: normalizeShell(data.shell, on),
    role: data.role,
    instructions: data.instructions ?? '',
    startupCommand: data.startupCommand ?? '',
    bypassPermissions: data.bypassPermissions === true,
    leanReads: data.leanReads === true,
    worktree: data.worktree === true,
    offerPr: data.offerPr !== false,
    freshPerTask: data.freshPerTask,
    model: data.model ?? '',
    effort: data.effort ?? '',
    cwd: data.cwd ?? '',
    account: data.account ?? '',
    avatar: data.avatar ?? (instanceId ? derivedAvatar(instanceId) : undefined),
  };
}

// The stored fields the form decides; agent-only settings stay off a shell.
export function dataFromForm(form: InstanceForm, defaultFolder: string): Omit<InstanceData, 'name'> {
  const agent = isAgentTool(form.tool);
  const data: Omit<InstanceData, 'name'> = {
    tool: form.tool,
    shell: form.shell,
    role: form.role,
    instructions: form.instructions,
    startupCommand: form.startupCommand,
    offerPr: form.offerPr,
    bypassPermissions: agent && form.bypassPermissions,
    leanReads: agent && form.leanReads,
    worktree: agent && form.worktree,
    model: agent ? form.model.trim() : '',
    effort: agent ? form.effort : '',
    account: agent ? form.account : '',
    cwd: form.cwd.trim() || defaultFolder,
  };
  if (form.avatar) data.avatar = form.avatar;
  if (agent && form.freshPerTask !== undefined) data.freshPerTask = form.freshPerTask;
  return data;
}

const SHELL_DEFAULT_NAMES = ['Terminal', 'PowerShell', 'Zsh', 'Bash'];

// A new instance's name: a shell left with a default name is named after its shell.
export function newInstanceName(form: InstanceForm, on: Platform = platform()): string {
  const name = form.name.trim();
  if (form.tool === 'shell' && SHELL_DEFAULT_NAMES.includes(name)) return shellDisplayName(form.shell, on);
  return name || (toolInfo(form.tool)?.label ?? form.tool);
}

export type ChangeClass = 'links' | 'session' | 'live' | null;

// What a save does to a running session.
export function changeClass(before: InstanceData, after: InstanceData, on: Platform = platform()): ChangeClass {
  const agent = isAgentTool(after.tool);
  if (before.tool !== after.tool || before.role !== after.role || before.instructions !== after.instructions || before.cwd !== after.cwd)
    return 'links';
  const flag = (value: unknown) => value === true;
  if (flag(before.bypassPermissions) !== flag(after.bypassPermissions) || flag(before.worktree) !== flag(after.worktree))
    return 'session';
  if ((before.account ?? '') !== (after.account ?? '')) return 'session';
  if (
    !agent &&
    (normalizeShell(before.shell, on) !== normalizeShell(after.shell, on) ||
      (before.startupCommand ?? '') !== (after.startupCommand ?? ''))
  )
    return 'session';
  if ((before.model ?? '') !== (after.model ?? '') || (before.effort ?? '') !== (after.effort ?? '') || flag(before.leanReads) !== flag(after.leanReads))
    return agent ? 'live' : 'session';
  return null;
}

export const SAVE_FOOTNOTES: Record<Exclude<ChangeClass, null>, string> = {
  links: 'Salvar reinicia a sessão e pausa as ligações desta instância.',
  session: 'Salvar reinicia a sessão para aplicar as mudanças.',
  live: 'Vale a partir da próxima mensagem, na mesma conversa.',
};

const SAVE_TOASTS: Record<Exclude<ChangeClass, null>, string> = {
  links: 'Configurações salvas. Abra a sessão novamente e reative as ligações quando estiver pronto.',
  session: 'Configurações salvas. Reabra a sessão para aplicar modelo, esforço e permissões.',
  live: 'Configurações salvas. Valem a partir da próxima mensagem, na mesma conversa.',
};

// What the shell says once an edit is saved; a plain terminal has no model,
// effort or permissions to apply.
export function saveToast(kind: ChangeClass, tool: string): string {
  if (!kind) return 'Nome atualizado.';
  if (kind === 'session' && !isAgentTool(tool)) return 'Configurações salvas. Reabra a sessão para aplicar as mudanças.';
  return SAVE_TOASTS[kind];
}
