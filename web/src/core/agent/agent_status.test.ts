import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import { agentEvent } from '../testing/agent_event';
import { agentStatusStep, INITIAL_AGENT_STATUS, type AgentStatus, type NoticeRequest } from './agent_status';

const STORED = { model: 'sonnet', effort: 'medium' };
const event = agentEvent;

function run(events: AgentEvent[], from: Partial<AgentStatus> = {}) {
  let status: AgentStatus = { ...INITIAL_AGENT_STATUS, ...from };
  const notices: NoticeRequest[] = [];
  for (const entry of events) {
    const step = agentStatusStep(status, entry, STORED);
    status = step.status;
    notices.push(...step.notices);
  }
  return { status, notices };
}

const own = { requestId: 'r1', toolName: 'Bash' };
const worker = { requestId: 'r2', toolName: 'Edit', worker: 'w1' };
const activity = (id: string, label = id) => event('activity', { id, label });

describe('agentStatusStep', () => {
  it.each<{ name: string; from?: Partial<AgentStatus>; events: AgentEvent[]; expected: Partial<AgentStatus>; notices?: NoticeRequest[] }>([
    ...(
      [
        ['starting', 'verificando login…', true],
        ['idle', 'pronto', true],
        ['working', 'trabalhando', true],
        ['approval', 'permissão', true],
        ['stopped', 'encerrado', false],
        ['error', 'erro', false],
        ['compacting', 'compacting', true],
        ['', 'pronto', true],
      ] as const
    ).map(([state, status, open]) => ({
      name: `state "${state}"`,
      events: [event('state', { state })],
      expected: { status, open },
    })),
    { name: 'state without a text', events: [event('state', { state: 7 })], expected: { status: 'pronto' } },
    {
      name: 'idle keeps only worker approvals',
      events: [event('approval', own), event('approval', worker), event('state', { state: 'idle' })],
      expected: { approvals: [worker] },
    },
    {
      name: 'approval state keeps every approval',
      events: [event('approval', own), event('state', { state: 'approval' })],
      expected: { approvals: [own] },
    },
    {
      name: 'a repeated approval moves to the end',
      events: [event('approval', own), event('approval', worker), event('approval', { ...own, toolName: 'Write' })],
      expected: { approvals: [worker, { ...own, toolName: 'Write' }] },
    },
    {
      name: 'approval_resolved drops that request',
      events: [event('approval', own), event('approval', worker), event('approval_resolved', { requestId: 'r1' })],
      expected: { approvals: [worker] },
    },
    {
      name: 'closed drops approvals and ends the session',
      from: { open: true, context: { used: 1, window: 2 } },
      events: [event('approval', worker), event('closed')],
      expected: { approvals: [], open: false, status: 'encerrado', turn: 'idle', context: null },
    },
    {
      name: 'account choice with defaults',
      events: [event('account_choice', { choices: 'x' })],
      expected: { status: 'limite atingido', accountChoice: { reason: 'Limite atingido', choices: [] } },
    },
    {
      name: 'an account offered for a tool without a login is no limit',
      events: [event('login_required', { tool: 'claude' }), event('account_choice', { reason: 'Conta sem login', choices: [] })],
      expected: { status: 'sem login', accountChoice: { reason: 'Conta sem login', choices: [] } },
    },
    {
      name: 'a switched account clears the choice',
      events: [event('account_choice', { reason: 'r', choices: [1] }), event('account_switched', { account: '/c/a' })],
      expected: { account: '/c/a', accountChoice: null },
    },
    ...['closed', 'error', 'account_choice_cleared'].map((kind) => ({
      name: `${kind} clears the account choice`,
      events: [event('account_choice', { reason: 'r' }), event(kind)],
      expected: { accountChoice: null },
    })),
    ...(
      [
        [{ phase: 'collecting', waiting: true }, 'aguardando revisões'],
        [{ phase: 'collecting' }, 'x'],
        [{ phase: 'received', isDeveloper: true }, 'aguardando testes'],
        [{ phase: 'approved' }, 'revisão concluída'],
        [{ phase: 'test_correction' }, 'aguardando correção'],
        [{ phase: 'complete' }, 'pronto'],
      ] as const
    ).map(([payload, status]) => ({
      name: `review ${JSON.stringify(payload)}`,
      from: { status: 'x' },
      events: [event('review_progress', payload)],
      expected: { status },
    })),
    { name: 'group approved', events: [event('group_approved')], expected: { status: 'aguardando testes' } },
    { name: 'flow answered', events: [event('flow_answered')], expected: { status: 'pronto' } },
    { name: 'flow cancelled', events: [event('flow_cancelled')], expected: { status: 'fluxo interrompido' } },
    {
      name: 'a task works and clears the error notice',
      events: [event('task', { text: 'oi' })],
      expected: { turn: 'working' },
      notices: [{ kind: 'error', text: '' }],
    },
    {
      name: 'cancelling',
      events: [event('task'), event('turn_cancelling')],
      expected: { turn: 'cancelling', status: 'cancelando' },
    },
    ...['result', 'auto_result', 'error', 'closed'].map((kind) => ({
      name: `${kind} ends the turn and the activities`,
      events: [event('auto_turn'), activity('a'), event(kind)],
      expected: { turn: 'idle' as const, activities: [] },
    })),
    ...['resumed', 'turn_cancelled'].map((kind) => ({
      name: `${kind} drops the activities`,
      events: [activity('a'), event(kind)],
      expected: { activities: [] },
    })),
    {
      name: 'a tool without a login is no ready session, and its failed turn raises no error notice',
      events: [
        event('login_required', { tool: 'claude', message: 'O Claude Code não está conectado a uma conta.' }),
        event('state', { state: 'idle' }),
        event('task'),
        event('login_required', { tool: 'claude', message: 'O Claude Code não está conectado a uma conta.' }),
        event('state', { state: 'idle' }),
        event('result', { error: true, errors: ['O Claude Code não está conectado a uma conta.'], loginRequired: true }),
      ],
      expected: {
        status: 'sem login',
        login: { tool: 'claude', message: 'O Claude Code não está conectado a uma conta.' },
        failure: null,
      },
      notices: [{ kind: 'error', text: '' }],
    },
    {
      name: 'a turn that works after a login in Contas forgets it',
      events: [event('login_required', { tool: 'codex' }), event('task'), event('result', { error: false }), event('state', { state: 'idle' })],
      expected: { status: 'pronto', login: null },
    },
    {
      name: 'a task held for want of a login and continued on another account: the status follows the account that answered',
      events: [
        event('login_required', { tool: 'claude' }),
        event('state', { state: 'idle' }),
        event('task', { text: 'tarefa' }),
        event('state', { state: 'idle' }),
        event('account_choice', { reason: 'Conta sem login', choices: [{ dir: '/c/pessoal', name: 'pessoal' }] }),
        event('state', { state: 'starting' }),
        event('account', { account: '/c/pessoal' }),
        event('account_switched', { account: '/c/pessoal' }),
        event('state', { state: 'idle' }),
        event('task', { text: 'tarefa' }),
        event('state', { state: 'working' }),
      ],
      expected: { status: 'trabalhando', login: null, accountChoice: null, account: '/c/pessoal' },
      notices: [{ kind: 'error', text: '' }, { kind: 'error', text: '' }],
    },
    {
      name: 'an answer after the state that follows it ends the login status',
      events: [event('login_required', { tool: 'claude' }), event('task'), event('state', { state: 'idle' }), event('result', { error: false })],
      expected: { status: 'pronto', login: null },
      notices: [{ kind: 'error', text: '' }],
    },
    {
      name: 'needs attention without a message',
      events: [event('needs_attention')],
      expected: { status: 'requer atenção' },
      notices: [{ kind: 'warning', text: 'Fluxo bloqueado. Confira o histórico.' }],
    },
    {
      name: 'limit with a message',
      events: [event('limit', { message: 'Cota.' })],
      expected: { status: 'requer atenção' },
      notices: [{ kind: 'warning', text: 'Cota.' }],
    },
    {
      name: 'an activity with a known id is replaced in place',
      events: [activity('a'), activity('b'), event('activity', { id: 'a', kind: 'skill', label: 'novo', detail: 'd' })],
      expected: {
        activities: [
          { id: 'a', kind: 'skill', label: 'novo', detail: 'd' },
          { id: 'b', kind: 'tool', label: 'b', detail: '' },
        ],
      },
    },
    { name: 'an activity without an id is ignored', events: [event('activity', { label: 'x' })], expected: { activities: [] } },
    {
      name: 'activity_done removes it',
      events: [activity('a'), activity('b'), event('activity_done', { id: 'a' })],
      expected: { activities: [{ id: 'b', kind: 'tool', label: 'b', detail: '' }] },
    },
    {
      name: 'context numbers read leniently',
      events: [event('context', { used: '9', window: 200 })],
      expected: { context: { used: 0, window: 200 } },
    },
    { name: 'context reset', from: { context: { used: 1, window: 2 } }, events: [event('context', { reset: true })], expected: { context: null } },
    { name: 'resumed forgets the context', from: { context: { used: 1, window: 2 } }, events: [event('resumed')], expected: { context: null } },
    {
      name: 'session with its own model keeps the stored effort when empty',
      events: [event('session', { model: 'opus', effort: '' })],
      expected: { session: { model: 'opus', effort: 'medium' } },
    },
    { name: 'session without fields', events: [event('session')], expected: { session: STORED } },
    {
      name: 'error without a message',
      from: { open: true },
      events: [event('error')],
      expected: { open: false, status: 'erro' },
      notices: [{ kind: 'error', text: 'Erro de coordenação' }],
    },
    {
      name: 'a failed turn leaves its reason on the node after the state that ended it',
      from: { open: true },
      events: [
        event('task', { text: 'revise' }),
        event('state', { state: 'error' }),
        event('result', { error: true, errors: ['O Claude Code respondeu com erro: connect ECONNREFUSED 127.0.0.1:9'], text: '' }),
      ],
      expected: { status: 'erro', open: false, failure: 'O Claude Code respondeu com erro: connect ECONNREFUSED 127.0.0.1:9' },
    },
    {
      name: 'an ended session keeps its reason',
      events: [event('error', { message: 'Falha ao enviar comando ao adaptador: EPIPE' }), event('closed')],
      expected: { status: 'encerrado', failure: 'Falha ao enviar comando ao adaptador: EPIPE' },
    },
    {
      name: 'a failure of another cause while the login prompt shows is told',
      events: [
        event('login_required', { tool: 'claude', message: 'O Claude Code não está conectado a uma conta.' }),
        event('error', { message: 'O adaptador parou.' }),
      ],
      expected: { failure: 'O adaptador parou.' },
      notices: [{ kind: 'error', text: 'O adaptador parou.' }],
    },
    {
      name: 'the session ended for want of a login says so only in its prompt',
      events: [
        event('login_required', { tool: 'claude', message: 'O Claude Code não está conectado a uma conta.' }),
        event('error', { message: 'O Claude Code não está conectado a uma conta.' }),
      ],
      expected: { failure: null, status: 'erro' },
      notices: [],
    },
    {
      name: 'the next task forgets the reason',
      events: [event('result', { error: true, errors: [] }), event('task')],
      expected: { failure: null },
    },
    {
      name: 'a cancelled turn is no failure',
      events: [event('task'), event('result', { error: false, cancelled: true, errors: [] })],
      expected: { failure: null },
    },
    {
      name: 'a failed result shows its errors',
      events: [event('result', { error: true, errors: ['a', 'b'], text: 't' })],
      expected: {},
      notices: [{ kind: 'error', text: 'a\nb' }],
    },
    {
      name: 'a failed result with no errors shows its text',
      events: [event('result', { error: true, errors: [], text: 't' })],
      expected: {},
      notices: [{ kind: 'error', text: 't' }],
    },
    {
      name: 'a failed result with nothing to say',
      events: [event('result', { error: true, errors: [], text: '' })],
      expected: {},
      notices: [{ kind: 'error', text: 'Falha no turno.' }],
    },
    { name: 'a good result raises nothing', events: [event('result', { text: 't' })], expected: {}, notices: [] },
    {
      name: 'a failed compaction',
      from: { compactionPending: true },
      events: [event('auto_result', { error: true, errors: [] })],
      expected: { compactionPending: false },
      notices: [{ kind: 'error', text: 'Não foi possível compactar a conversa.' }],
    },
    {
      name: 'a finished compaction',
      from: { compactionPending: true },
      events: [event('auto_result', {})],
      expected: { compactionPending: false },
      notices: [],
    },
    {
      name: 'a background failure without compaction raises nothing',
      events: [event('auto_result', { error: true, errors: ['x'] })],
      expected: {},
      notices: [],
    },
    { name: 'unknown kinds change nothing', from: { status: 'x' }, events: [event('sessions')], expected: { status: 'x' } },
  ])('$name', ({ from, events, expected, notices }) => {
    const result = run(events, from);
    expect(result.status).toMatchObject(expected);
    if (notices) expect(result.notices).toEqual(notices);
  });

  // The back end's recorded stream of one task, as its orchestrator tests keep it.
  it('follows a recorded task from start to report', () => {
    const events = [
      event('state', { state: 'working' }),
      event('task', { background: false, rootId: 'r', taskId: 't', text: 'olá' }),
      event('text', { text: 'olá' }),
      event('state', { state: 'idle' }),
      event('result', { costUsd: null, error: false, errors: [], rootId: 'r', schedule: null, text: 'olá', usage: null }),
      event('flow_report', { answer: 'olá', interrupted: false, task: 'olá' }),
    ];
    expect(run(events).status).toMatchObject({ status: 'pronto', turn: 'idle', open: true, activities: [] });
  });
});
