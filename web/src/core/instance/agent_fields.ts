// The agent fields of the instance dialog: role notes, model note, effort and
// account choices, and the texts of the behaviour switches.
import { effortChoices, withCurrentEffort } from '../agent/effort_levels';
import { ACCOUNT_AUTO, REVIEW_ROLES, type Role } from '../constants';
import type { CliAccount } from '../model/types';

export const ROLE_NOTES: Record<string, string> = {
  Desenvolvedor:
    'Implementa as tarefas. Com revisores ou testadores ligados, a entrega passa por eles antes de concluir.',
  Revisor: 'Lê o código sem editar arquivos e aprova ou devolve correções ao desenvolvedor.',
  Testador: 'Recebe a implementação depois das revisões e informa se os testes passaram.',
  Livre: 'Responde às tarefas como uma sessão comum, sem protocolo de entrega.',
};

// Reviewers and testers start every task afresh unless the user chose otherwise.
export const freshByRole = (role: string) => (REVIEW_ROLES as readonly string[]).includes(role as Role);

const MODEL_NOTES: Record<string, string> = {
  opencode: 'Grátis do OpenCode Zen e modelos dos provedores com key salva, no formato provedor/modelo.',
  cursor: 'Modelos da sua assinatura do Cursor. Em branco, usa o Auto.',
};

// The catalogue's notice wins, except for Claude Code, which has no catalogue.
export function modelNote(tool: string, notice: string): string {
  if (tool !== 'claude' && notice) return notice;
  return MODEL_NOTES[tool] ?? 'Escolha uma sugestão ou digite o identificador do modelo.';
}

export interface FieldOption {
  value: string;
  label: string;
  description?: string;
}

export function effortOptions(levels: readonly string[], effort: string, suggested: string): FieldOption[] {
  return [
    {
      value: '',
      label: 'Padrão da CLI',
      description: suggested ? `Sugestão do modelo: ${suggested}` : 'Usar a configuração da ferramenta',
    },
    ...effortChoices(withCurrentEffort(levels, effort)),
  ];
}

// Only Claude Code and Codex run under saved accounts.
export const takesAccount = (tool: string) => tool === 'claude' || tool === 'codex';

export function accountOptions(tool: string, accounts: readonly CliAccount[]): FieldOption[] {
  const own = accounts.filter((account) => account.tool === tool);
  const options: FieldOption[] = [{ value: '', label: 'Conta padrão da CLI', description: 'Usa o login atual da ferramenta' }];
  if (own.length)
    options.push({
      value: ACCOUNT_AUTO,
      label: 'Rodízio automático',
      description: 'Usa a conta com mais folga e troca quando o limite estoura',
    });
  return [...options, ...own.map((account) => ({ value: account.id, label: account.name, description: account.configDir }))];
}

export function accountNote(tool: string, account: string, accounts: readonly CliAccount[]): string {
  if (!accounts.some((entry) => entry.tool === tool)) return 'Nenhuma conta extra ainda. Adicione em Configurações → Contas.';
  if (account === ACCOUNT_AUTO)
    return 'A sessão abre na conta mais folgada e, se o limite estourar, continua a mesma conversa em outra conta.';
  return 'O login da conta escolhida é usado nesta instância.';
}

export interface SwitchTexts {
  whenOn: string;
  whenOff: string;
}

export function bypassTexts(tool: string, role: string): SwitchTexts {
  const reviewer = role === 'Revisor' ? ' O revisor também deixa de ser somente leitura.' : '';
  if (tool === 'codex')
    return {
      whenOn: `Executa sem pedir aprovação e sem o sandbox do Codex.${reviewer}`,
      whenOff: 'Pede aprovação antes de executar ferramentas.',
    };
  if (tool === 'cursor')
    return {
      whenOn: `Executa comandos de shell sem pedir aprovação (--force). O que estiver na lista de bloqueio do Cursor continua bloqueado.${reviewer}`,
      whenOff:
        'Comandos de shell fora da lista de permitidos do Cursor são recusados. As ferramentas dos cards ligados continuam liberadas.',
    };
  return {
    whenOn: `Executa ferramentas sem pedir aprovação.${reviewer}`,
    whenOff: 'Pede aprovação antes de executar ferramentas.',
  };
}

export function leanReadsTexts(tool: string): SwitchTexts {
  const whenOff = 'O agente lê os arquivos como preferir, inclusive inteiros pelo terminal.';
  if (tool === 'codex' || tool === 'cursor') {
    const name = tool === 'codex' ? 'Codex' : 'Cursor';
    return {
      whenOn: `Orienta o ${name} a buscar o ponto e ler só o trecho, sem imprimir arquivos inteiros. Tudo o que entra no contexto é relido a cada chamada.`,
      whenOff,
    };
  }
  return {
    whenOn:
      'Barra arquivos grandes despejados pelo terminal (cat, sed, Get-Content): o agente busca o ponto e lê só o trecho. Tudo o que entra no contexto é relido a cada chamada.',
    whenOff,
  };
}

export const WORKTREE_TEXTS: SwitchTexts = {
  whenOn: 'O agente trabalha numa cópia do repositório, num branch próprio, sem tocar na sua pasta. No card, "Trazer mudanças" leva o trabalho para o seu branch.',
  whenOff: 'O agente trabalha direto na pasta da instância.',
};

export const OFFER_PR_TEXTS: SwitchTexts = {
  whenOn: 'Quando a tarefa termina com mudanças num repositório do GitHub, o card oferece abrir o pull request pelo gh.',
  whenOff: 'O PR só abre pelo menu do card.',
};

// The switch shows the role's default while the user has not chosen, and says so.
export function freshPerTaskSwitch(freshPerTask: boolean | undefined, role: string): SwitchTexts & { checked: boolean } {
  const byRole = freshPerTask === undefined ? ` Padrão do papel ${role}.` : '';
  return {
    checked: freshPerTask ?? freshByRole(role),
    whenOn: `Cada tarefa começa sem o histórico das anteriores; as rodadas da mesma tarefa continuam na mesma conversa. Mais barato e sem contexto antigo influenciando.${byRole}`,
    whenOff: `Mantém o histórico de todas as tarefas na mesma conversa.${byRole}`,
  };
}
