// The instance's session state as its kestrova-agent events build it: status
// text, turn state, open flag, approvals, account choice, activities, context
// and session info. Pure: the notices each event raises are returned beside it.
import type { AgentEvent } from '../commands/events';
import { flagOf, listOf, numberOf, textOf, type Payload } from './payload';

export type TurnState = 'idle' | 'working' | 'cancelling';

export interface Activity {
  id: string;
  kind: string;
  label: string;
  detail: string;
}

export interface AgentStatus {
  status: string;
  turn: TurnState;
  open: boolean;
  account: string | null;
  accountChoice: { reason: string; choices: unknown[] } | null;
  approvals: Payload[];
  activities: Activity[];
  context: { used: number; window: number } | null;
  session: { model: string; effort: string } | null;
  compactionPending: boolean;
  // The tool said it has no login: what to tell the user, and the tool whose
  // group of "Contas" to open.
  login: { tool: string; message: string } | null;
  // Why the last turn or the session failed: the node keeps it in sight
  // (its notice closes by itself) until the next task or open.
  failure: string | null;
}

// An error notice with empty text clears the error notices.
export interface NoticeRequest {
  kind: 'error' | 'warning';
  text: string;
}

export const INITIAL_AGENT_STATUS: AgentStatus = {
  status: '',
  turn: 'idle',
  open: false,
  account: null,
  accountChoice: null,
  approvals: [],
  activities: [],
  context: null,
  session: null,
  compactionPending: false,
  login: null,
  failure: null,
};

// A session starts by learning whether its tool has a login; it is ready only then.
export const LOGIN_CHECK_STATUS = 'verificando login…';

const STATE_TEXTS: Record<string, string> = {
  starting: LOGIN_CHECK_STATUS,
  idle: 'pronto',
  working: 'trabalhando',
  approval: 'permissão',
  stopped: 'encerrado',
  error: 'erro',
};

export const statusFromState = (state: string): string => STATE_TEXTS[state] ?? (state || 'pronto');

// Shown in place of "pronto" while the tool has no login.
export const LOGIN_STATUS = 'sem login';
const LOGIN_FALLBACK = 'A ferramenta não está conectada a uma conta. Entre em Configurações › Contas e tente de novo.';

function reviewStatus(payload: Payload): string | null {
  switch (textOf(payload, 'phase')) {
    case 'collecting':
      return flagOf(payload, 'waiting') ? 'aguardando revisões' : null;
    case 'received':
    case 'approved':
      return flagOf(payload, 'isDeveloper') ? 'aguardando testes' : 'revisão concluída';
    case 'correction':
    case 'test_correction':
      return 'aguardando correção';
    case 'complete':
      return 'pronto';
    default:
      return null;
  }
}

const fromWorker = (approval: Payload) => Boolean(approval.worker);

const TURN_ENDS = new Set(['result', 'auto_result', 'error', 'closed']);
const ACTIVITY_ENDS = new Set(['result', 'auto_result', 'error', 'closed', 'resumed', 'turn_cancelled']);
const CHOICE_ENDS = new Set(['closed', 'error', 'account_choice_cleared']);

const errorsText = (payload: Payload) => listOf(payload, 'errors').map(String).join('\n');
const turnFailure = (payload: Payload) => errorsText(payload) || textOf(payload, 'text') || 'Falha no turno.';
const sessionFailure = (payload: Payload) => textOf(payload, 'message') || 'Erro de coordenação';

// The node's login prompt already says why: the failure is the missing login
// itself, not one that merely came while the prompt shows.
function loginSaysIt(status: AgentStatus, kind: string, payload: Payload): boolean {
  if (!status.login) return false;
  return kind === 'result' ? flagOf(payload, 'loginRequired') : textOf(payload, 'message') === status.login.message;
}

// The event's own effect on the fields the rows of its kind name.
function applyKind(status: AgentStatus, kind: string, payload: Payload, stored: StoredSettings): AgentStatus {
  switch (kind) {
    case 'state': {
      const state = textOf(payload, 'state');
      const shown = statusFromState(state);
      return {
        ...status,
        status: status.login && shown === 'pronto' ? LOGIN_STATUS : shown,
        open: state !== 'stopped' && state !== 'error',
        approvals: state === 'approval' ? status.approvals : status.approvals.filter(fromWorker),
      };
    }
    case 'account':
    case 'account_switched':
      // The login the session lacked was the earlier account's: the new one
      // says for itself whether it has one.
      return { ...status, account: textOf(payload, 'account'), accountChoice: null, login: null };
    case 'account_choice':
      return {
        ...status,
        // Another account may be offered for a tool without a login, which is no limit.
        status: status.login ? LOGIN_STATUS : 'limite atingido',
        accountChoice: { reason: textOf(payload, 'reason') || 'Limite atingido', choices: listOf(payload, 'choices') },
      };
    case 'review_progress': {
      const text = reviewStatus(payload);
      return text ? { ...status, status: text } : status;
    }
    case 'group_approved':
      return { ...status, status: 'aguardando testes' };
    case 'group_complete':
    case 'flow_answered':
      return { ...status, status: 'pronto' };
    case 'flow_cancelled':
      return { ...status, status: 'fluxo interrompido' };
    case 'task':
      return { ...status, turn: 'working', failure: null };
    case 'auto_turn':
      return { ...status, turn: 'working' };
    case 'turn_cancelling':
      return { ...status, turn: 'cancelling', status: 'cancelando' };
    case 'needs_attention':
    case 'limit':
      return { ...status, status: 'requer atenção' };
    case 'activity': {
      const id = textOf(payload, 'id');
      if (!id) return status;
      const activity = {
        id,
        kind: textOf(payload, 'kind') || 'tool',
        label: textOf(payload, 'label'),
        detail: textOf(payload, 'detail'),
      };
      const known = status.activities.some((entry) => entry.id === id);
      return {
        ...status,
        activities: known
          ? status.activities.map((entry) => (entry.id === id ? activity : entry))
          : [...status.activities, activity],
      };
    }
    case 'activity_done':
      return { ...status, activities: status.activities.filter((entry) => entry.id !== textOf(payload, 'id')) };
    case 'context':
      return {
        ...status,
        context: flagOf(payload, 'reset') ? null : { used: numberOf(payload, 'used'), window: numberOf(payload, 'window') },
      };
    case 'resumed':
      return { ...status, context: null };
    case 'session':
      return {
        ...status,
        session: {
          model: textOf(payload, 'model') || stored.model,
          effort: textOf(payload, 'effort') || stored.effort,
        },
      };
    case 'error':
      return {
        ...status,
        open: false,
        status: 'erro',
        failure: loginSaysIt(status, kind, payload) ? status.failure : sessionFailure(payload),
      };
    case 'login_required':
      return {
        ...status,
        status: status.turn === 'idle' ? LOGIN_STATUS : status.status,
        login: { tool: textOf(payload, 'tool'), message: textOf(payload, 'message') || LOGIN_FALLBACK },
      };
    case 'result':
      if (flagOf(payload, 'error')) return loginSaysIt(status, kind, payload) ? status : { ...status, failure: turnFailure(payload) };
      // An answer is the proof of a login, also when the state came first.
      return { ...status, login: null, status: status.status === LOGIN_STATUS ? statusFromState('idle') : status.status };
    case 'approval': {
      const requestId = payload.requestId;
      return { ...status, approvals: [...status.approvals.filter((entry) => entry.requestId !== requestId), payload] };
    }
    case 'approval_resolved':
      return { ...status, approvals: status.approvals.filter((entry) => entry.requestId !== payload.requestId) };
    case 'closed':
      return { ...status, open: false, status: 'encerrado', approvals: [], context: null, login: null };
    default:
      return status;
  }
}

function noticesOf(status: AgentStatus, kind: string, payload: Payload): NoticeRequest[] {
  switch (kind) {
    case 'task':
      return [{ kind: 'error', text: '' }];
    case 'needs_attention':
    case 'limit':
      return [{ kind: 'warning', text: textOf(payload, 'message') || 'Fluxo bloqueado. Confira o histórico.' }];
    case 'auto_result':
      if (!status.compactionPending || !flagOf(payload, 'error')) return [];
      return [{ kind: 'error', text: errorsText(payload) || 'Não foi possível compactar a conversa.' }];
    case 'result':
      if (!flagOf(payload, 'error') || loginSaysIt(status, kind, payload)) return [];
      return [{ kind: 'error', text: turnFailure(payload) }];
    case 'error':
      if (loginSaysIt(status, kind, payload)) return [];
      return [{ kind: 'error', text: sessionFailure(payload) }];
    default:
      return [];
  }
}

// The instance's own model and effort, shown until the session names its own.
export interface StoredSettings {
  model: string;
  effort: string;
}

export function agentStatusStep(
  status: AgentStatus,
  event: AgentEvent,
  stored: StoredSettings,
): { status: AgentStatus; notices: NoticeRequest[] } {
  const { kind, payload } = event;
  const notices = noticesOf(status, kind, payload);
  let next = applyKind(status, kind, payload, stored);
  if (CHOICE_ENDS.has(kind)) next = { ...next, accountChoice: null };
  if (TURN_ENDS.has(kind)) next = { ...next, turn: 'idle' };
  if (ACTIVITY_ENDS.has(kind)) next = { ...next, activities: [] };
  if (kind === 'auto_result') next = { ...next, compactionPending: false };
  return { status: next, notices };
}
