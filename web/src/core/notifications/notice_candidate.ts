// Which agent events deserve telling the user about, and with what detail.
import { flagOf, listOf, textOf } from '../agent/payload';
import type { AgentEvent } from '../commands/events';

export type NoticeKind = 'done' | 'question' | 'error';

export interface NoticeCandidate {
  instanceId: string;
  kind: NoticeKind;
  detail: string;
}

const ERROR_DETAIL = 'Abra o card para ver o erro.';
const FLOW_STOPPED = 'O fluxo parou e espera a sua decisão.';
const LOGIN_NEEDED = 'A ferramenta não está conectada a uma conta: entre em Configurações › Contas.';

function approvalDetail(payload: Record<string, unknown>): string {
  if (listOf(payload, 'questions').length) return 'Responda no card para ele continuar.';
  const tool = textOf(payload, 'toolName');
  return tool ? `Pede permissão para usar ${tool}.` : 'Pede permissão para continuar.';
}

function kindAndDetail(event: AgentEvent): [NoticeKind, string] | null {
  const payload = event.payload ?? {};
  const scheduled = textOf(payload, 'schedule') !== '';
  switch (event.kind) {
    case 'result':
      if (flagOf(payload, 'cancelled')) return null;
      // The back end's sentence names the tool.
      if (flagOf(payload, 'loginRequired')) return ['question', String(listOf(payload, 'errors')[0] ?? '') || LOGIN_NEEDED];
      if (flagOf(payload, 'error'))
        return ['error', scheduled ? 'A tarefa agendada parou com erro. Abra o card para ver.' : ERROR_DETAIL];
      return ['done', scheduled ? 'A tarefa agendada foi concluída.' : 'A tarefa foi concluída.'];
    case 'error':
      return ['error', ERROR_DETAIL];
    case 'needs_attention':
    case 'limit':
      return ['question', FLOW_STOPPED];
    case 'approval':
      return ['question', approvalDetail(payload)];
    default:
      return null;
  }
}

export function noticeCandidate(event: AgentEvent): NoticeCandidate | null {
  const found = kindAndDetail(event);
  return found && { instanceId: event.instanceId, kind: found[0], detail: found[1] };
}
