// What the link panel shows of the agent event history: the link's own flow
// steps and the notable events of the instances at its ends (of the flows
// that passed through it, and those that belong to no flow, such as an
// adapter's error), each in words.
import { loginRequiredTool } from '../accounts/login_required';
import { flagOf, listOf, textOf, type Payload } from '../agent/payload';
import type { AgentEvent } from '../commands/events';
import type { LinkEdge } from '../model/types';

export const LINK_HISTORY_LIMIT = 20;

const HISTORY_KINDS = new Set([
  'error',
  'approval',
  'task',
  'result',
  'review_progress',
  'test_progress',
  'protocol_retry',
  'flow_cancelled',
  'group_approved',
  'group_complete',
  'flow_answered',
  'flow_report',
  'needs_attention',
  'limit',
]);

const TITLES: Record<string, string> = {
  delivery: 'Contexto entregue',
  task: 'Trabalhando',
  result: 'Resposta',
  approved: 'Aprovado',
  limit: 'Limite atingido',
  needs_attention: 'Requer atenção',
  review_progress: 'Progresso das revisões',
  test_progress: 'Resultado dos testes',
  protocol_retry: 'Recuperando resposta',
  flow_cancelled: 'Rodada interrompida',
  group_approved: 'Aprovação conjunta',
  flow_answered: 'Respondido sem alterações',
  group_complete: 'Fluxo concluído',
  flow_report: 'Relatório do fluxo',
  error: 'Erro',
  approval: 'Permissão pendente',
};

// Entries the user should read at once start expanded.
const OPEN_KINDS = new Set(['error', 'needs_attention', 'approved', 'limit']);

export interface HistoryEntry {
  id: string;
  summary: string;
  body: string;
  open: boolean;
  // The tool whose group of "Contas" the entry leads to: it had no login.
  loginTool: string | null;
}

export const historyTitle = (kind: string): string => TITLES[kind] ?? kind;

const errorsOf = (payload: Payload) => listOf(payload, 'errors').map(String).join('\n');

function resultBody(payload: Payload): string {
  if (flagOf(payload, 'error')) return errorsOf(payload) || textOf(payload, 'text') || 'Falha no turno.';
  return textOf(payload, 'text') || 'Resposta sem texto.';
}

function reportBody(payload: Payload): string {
  const answer = textOf(payload, 'answer');
  if (flagOf(payload, 'interrupted')) return answer ? `Fluxo interrompido. ${answer}` : 'Fluxo interrompido.';
  return answer || textOf(payload, 'task');
}

// The event in words; what has none shows its title only.
function entryBody(kind: string, payload: Payload): string {
  switch (kind) {
    case 'result':
      return resultBody(payload);
    case 'flow_report':
      return reportBody(payload);
    case 'approval':
      return `Pedido de permissão: ${textOf(payload, 'toolName') || 'ferramenta'}`;
    default:
      return textOf(payload, 'message') || textOf(payload, 'text');
  }
}

const rootOf = (event: AgentEvent) => textOf(event.payload ?? {}, 'rootId');

// The last entries of the link, oldest first, and whether any event of the
// history belongs to the link itself.
export function linkHistory(
  history: AgentEvent[],
  link: Pick<LinkEdge, 'id' | 'source' | 'target'>,
  nameOf: (instanceId: string) => string | undefined,
): { entries: HistoryEntry[]; ownEvents: boolean } {
  const ends = new Set([link.source, link.target]);
  const own = history.filter((event) => event.linkId === link.id);
  // Of the flows, only those that went through the link: the others belong
  // to other links or to none. An event of no flow (a session's error) is
  // the end's own, from the link's first work on.
  const roots = new Set(own.map(rootOf).filter(Boolean));
  const first = history.findIndex((event) => event.linkId === link.id);
  const ofEnds = (event: AgentEvent, index: number) => {
    if (!ends.has(event.instanceId) || !HISTORY_KINDS.has(event.kind)) return false;
    const root = rootOf(event);
    return root ? roots.has(root) : first >= 0 && index > first;
  };
  const matching = history.filter((event, index) => event.linkId === link.id || ofEnds(event, index));
  const entries = matching.slice(-LINK_HISTORY_LIMIT).map((event) => {
    const payload = event.payload ?? {};
    const body = entryBody(event.kind, payload);
    const loginTool = event.kind === 'result' && flagOf(payload, 'loginRequired') ? loginRequiredTool(body) : null;
    return {
      id: event.id,
      summary: `${nameOf(event.instanceId) ?? 'Kestrova'} · ${loginTool ? 'Sem login' : historyTitle(event.kind)}`,
      body,
      open: OPEN_KINDS.has(event.kind) || loginTool !== null,
      loginTool,
    };
  });
  return { entries, ownEvents: own.length > 0 };
}
