// What the link panel shows of the agent event history: the link's own flow
// steps and the notable events of the instances at its ends.
import { textOf } from '../agent/payload';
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
}

export const historyTitle = (kind: string): string => TITLES[kind] ?? kind;

function entryBody(payload: Record<string, unknown>): string {
  return textOf(payload, 'message') || textOf(payload, 'text') || JSON.stringify(payload, null, 2);
}

// The last entries of the link, oldest first, and whether any event of the
// history belongs to the link itself.
export function linkHistory(
  history: AgentEvent[],
  link: Pick<LinkEdge, 'id' | 'source' | 'target'>,
  nameOf: (instanceId: string) => string | undefined,
): { entries: HistoryEntry[]; ownEvents: boolean } {
  const ends = new Set([link.source, link.target]);
  const matching = history.filter(
    (event) => event.linkId === link.id || (ends.has(event.instanceId) && HISTORY_KINDS.has(event.kind)),
  );
  const entries = matching.slice(-LINK_HISTORY_LIMIT).map((event) => ({
    id: event.id,
    summary: `${nameOf(event.instanceId) ?? 'Kestrova'} · ${historyTitle(event.kind)}`,
    body: entryBody(event.payload ?? {}),
    open: OPEN_KINDS.has(event.kind),
  }));
  return { entries, ownEvents: history.some((event) => event.linkId === link.id) };
}
