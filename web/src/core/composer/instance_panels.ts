// What the composer's /status and /usage panels show for an instance.
import { effortLabel } from '../agent/effort_levels';
import { modelDisplayName } from '../agent/model_names';
import { ACCOUNT_AUTO, toolInfo } from '../constants';
import type { CliAccount, InstanceData } from '../model/types';

export interface StatusFacts {
  session: { model: string; effort: string } | null;
  context: { used: number; window: number } | null;
  state: string;
}

const tokens = (count: number) => count.toLocaleString('pt-BR');

function accountText(data: InstanceData, accounts: readonly CliAccount[]): string {
  if (data.tool === 'opencode') return 'Keys dos provedores salvas no OpenCode';
  if (data.tool === 'cursor') return 'Conta do Cursor logada neste computador';
  if (data.account === ACCOUNT_AUTO) return 'Rodízio automático';
  if (data.account) return accounts.find((account) => account.id === data.account)?.name ?? 'Conta removida';
  return 'Conta padrão da CLI';
}

function permissionsText(data: InstanceData): string {
  if (data.bypassPermissions) return 'Bypass de permissões ligado';
  return data.role === 'Revisor' ? 'Somente leitura' : 'Pede aprovação para editar e rodar comandos';
}

export function statusRows(data: InstanceData, accounts: readonly CliAccount[], facts: StatusFacts): [string, string][] {
  const model = facts.session?.model || data.model || '';
  const effort = facts.session?.effort || data.effort || '';
  const context = facts.context;
  return [
    ['CLI', toolInfo(data.tool)?.label ?? data.tool],
    ['Modelo', model ? modelDisplayName(model) : 'Padrão da CLI'],
    ['Esforço', effort ? effortLabel(effort) : 'Padrão da CLI'],
    ['Pasta', data.cwd || 'Diretório padrão'],
    ['Papel', data.role],
    ['Conta', accountText(data, accounts)],
    ['Permissões', permissionsText(data)],
    [
      'Contexto',
      context && context.window > 0
        ? `${Math.round((context.used / context.window) * 100)}% · ${tokens(context.used)} de ${tokens(context.window)} tokens`
        : 'Medido ao fim da próxima resposta',
    ],
    ['Sessão', facts.state],
  ];
}

export const DEFAULT_ACCOUNTS: readonly CliAccount[] = [
  { id: 'default-claude', tool: 'claude', name: 'Conta padrão do Claude', configDir: '' },
  { id: 'default-codex', tool: 'codex', name: 'Conta padrão do Codex', configDir: '' },
];

// The defaults and the saved accounts, those of the instance's tool first.
export function usageAccounts(tool: string, saved: readonly CliAccount[]): CliAccount[] {
  const all = [...DEFAULT_ACCOUNTS, ...saved];
  return [...all.filter((account) => account.tool === tool), ...all.filter((account) => account.tool !== tool)];
}

export function accountInUse(data: InstanceData, account: CliAccount): boolean {
  if (account.tool !== data.tool) return false;
  return data.account ? account.id === data.account : DEFAULT_ACCOUNTS.some((entry) => entry.id === account.id);
}

export const shortWindowLabel = (label: string) => label.replace(' horas', 'h').replace(' dias', 'd').replace(' dia', 'd');

export function meterLevel(percent: number): 'meter-full' | 'meter-high' | 'meter-ok' {
  if (percent >= 95) return 'meter-full';
  return percent >= 75 ? 'meter-high' : 'meter-ok';
}
