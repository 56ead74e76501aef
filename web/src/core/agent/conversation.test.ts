import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../commands/events';
import { agentEvent } from '../testing/agent_event';
import { conversationStep, EMPTY_CONVERSATION, MAX_ENTRIES, MAX_TEXT, type Conversation } from './conversation';

const event = agentEvent;

const play = (events: AgentEvent[], from: Conversation = EMPTY_CONVERSATION) => events.reduce(conversationStep, from);
// The entries without their random ids.
const shown = (conversation: Conversation) => conversation.messages.map(({ id: _id, ...rest }) => rest);

const notice = (text: string, noticeKey?: string) => ({ kind: 'notice', text, ...(noticeKey && { noticeKey }) });
const answer = (text: string, extra: Record<string, unknown> = {}) => ({ kind: 'assistant', text, ...extra });
const toolEntry = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  kind: 'tool',
  text: name,
  tool: { id, name, input: { a: 1 }, ...extra },
});

describe('conversationStep', () => {
  it.each<{ name: string; events: AgentEvent[]; expected: unknown[] }>([
    { name: 'a plain task', events: [event('task', { text: 'faça' })], expected: [{ kind: 'task', text: 'faça' }] },
    { name: 'a task without text', events: [event('task')], expected: [{ kind: 'task', text: 'Tarefa recebida' }] },
    {
      name: 'a task sent again on another account shows once',
      events: [
        event('task', { taskId: 't1', text: 'faça' }),
        event('account_switched', { account: '/c/b' }),
        event('task', { taskId: 't1', text: 'faça' }),
        event('text', { text: 'feito' }),
        event('task', { taskId: 't2', text: 'faça' }),
      ],
      expected: [{ kind: 'task', text: 'faça', taskId: 't1' }, answer('feito'), { kind: 'task', text: 'faça', taskId: 't2' }],
    },
    {
      name: 'a task with attachments',
      events: [event('task', { text: 't', images: [{ name: 'a.png', mediaType: 'image/png', data: 'AA' }], files: [1, '/f'] })],
      expected: [
        {
          kind: 'task',
          text: 't',
          background: false,
          images: [{ name: 'a.png', mediaType: 'image/png', data: 'AA' }],
          files: ['1', '/f'],
        },
      ],
    },
    {
      name: 'a background task without attachments',
      events: [event('task', { text: 't', background: true, images: 'x' })],
      expected: [{ kind: 'task', text: 't', background: true }],
    },
    {
      name: 'a worker task',
      events: [event('worker_task', { text: 'w', label: 'Revisor' })],
      expected: [{ kind: 'task', text: 'w', background: true, label: 'Revisor' }],
    },
    ...(
      [
        [{ status: 'completed', text: 'ok' }, 'ok', false],
        [{ status: 'failed', errors: ['a', 'b'] }, 'a,b', true],
        [{ status: 'stopped' }, 'Tarefa parada antes de terminar.', true],
        [{ status: 'failed' }, 'Sem resposta.', true],
      ] as const
    ).map(([payload, text, failed]) => ({
      name: `worker result ${payload.status} → ${text}`,
      events: [event('worker_result', { ...payload, label: 'L' })],
      expected: [answer(text, { complete: true, failed, background: true, label: 'L' })],
    })),
    {
      name: 'streamed text joins into one answer',
      events: [event('text', { text: 'Olá, ' }), event('text', { text: 'mundo' })],
      expected: [answer('Olá, mundo')],
    },
    {
      name: 'text after a tool call opens a new answer and the result replaces only it',
      events: [
        event('text', { text: 'antes' }),
        event('tool_use', { id: 't1', name: 'Bash', input: { a: 1 } }),
        event('text', { text: 'depois' }),
        event('result', { text: 'final' }),
      ],
      expected: [answer('antes'), toolEntry('t1', 'Bash'), answer('final', { complete: true, failed: false })],
    },
    {
      name: 'a second tool_use with a known id adds nothing',
      events: [event('tool_use', { id: 't1', name: 'Bash', input: { a: 1 } }), event('tool_use', { id: 't1', name: 'Outro' })],
      expected: [toolEntry('t1', 'Bash')],
    },
    {
      name: 'a tool result fills its call without its id',
      events: [event('tool_use', { id: 't1', name: '', input: { a: 1 } }), event('tool_result', { id: 't1', text: 'saída' })],
      expected: [toolEntry('t1', 'Ferramenta', { result: { text: 'saída' } })],
    },
    {
      name: 'a tool result for an unknown id changes nothing',
      events: [event('tool_use', { id: 't1', name: 'Bash', input: { a: 1 } }), event('tool_result', { id: 'x', text: 's' })],
      expected: [toolEntry('t1', 'Bash')],
    },
    { name: 'a result without text or answer adds nothing', events: [event('result', { error: true })], expected: [] },
    {
      name: 'a result without text marks the answer failed',
      events: [event('text', { text: 'parcial' }), event('result', { error: true })],
      expected: [answer('parcial', { complete: true, failed: true })],
    },
    {
      name: 'a result with text and no answer adds one',
      events: [event('auto_result', { text: 'lido' })],
      expected: [answer('lido', { complete: true, failed: false })],
    },
    {
      name: 'the answer ends at a result',
      events: [event('text', { text: 'a' }), event('result'), event('text', { text: 'b' })],
      expected: [answer('a', { complete: true, failed: false }), answer('b')],
    },
    {
      name: 'progress of one group is rewritten in place',
      events: [
        event('review_progress', { message: 'Rodada 1', groupId: 'g' }),
        event('task', { text: 't' }),
        event('review_progress', { message: 'Rodada 2', groupId: 'g' }),
      ],
      expected: [notice('Rodada 2', 'review_progress:g'), { kind: 'task', text: 't' }],
    },
    {
      name: 'progress keys fall back to the root and then current',
      events: [event('test_progress', { message: 'a', rootId: 'r' }), event('test_progress', { message: 'b' })],
      expected: [notice('a', 'test_progress:r'), notice('b', 'test_progress:current')],
    },
    { name: 'progress without a message adds nothing', events: [event('review_progress', { groupId: 'g' })], expected: [] },
    {
      name: 'a cancelled flow rewrites its progress and adds its message',
      events: [event('review_progress', { message: 'Rodada 1', groupId: 'g' }), event('flow_cancelled', { groupId: 'g', message: 'Parado.' })],
      expected: [notice('Parado.', 'review_progress:g'), notice('Parado.')],
    },
    {
      name: 'a cancelled flow without a message',
      events: [event('review_progress', { message: 'Rodada 1', groupId: 'g' }), event('flow_cancelled', { groupId: 'g' })],
      expected: [notice('Rodada interrompida.', 'review_progress:g')],
    },
    {
      name: 'message notices',
      events: ['needs_attention', 'compacted', 'queued'].map((kind) => event(kind, { message: kind })),
      expected: [notice('needs_attention'), notice('compacted'), notice('queued')],
    },
    { name: 'a notice kind without a message adds nothing', events: [event('limit')], expected: [] },
    {
      name: 'a flow report',
      events: [event('text', { text: 'a' }), event('flow_report', { message: 'Fluxo concluído', tasks: 1 }), event('text', { text: 'b' })],
      expected: [answer('a'), { kind: 'report', text: 'Fluxo concluído', report: { message: 'Fluxo concluído', tasks: 1 } }, answer('b')],
    },
    ...(
      [
        [{ status: 'completed' }, 'Processo em segundo plano concluído.'],
        [{ status: 'failed' }, 'Processo em segundo plano falhou.'],
        [{ status: 'killed' }, 'Processo em segundo plano parado.'],
      ] as const
    ).map(([payload, text]) => ({ name: `background ${payload.status}`, events: [event('bg_task_done', payload)], expected: [notice(text)] })),
    { name: 'a foreground process adds nothing', events: [event('bg_task_done', { foreground: true })], expected: [] },
    {
      name: 'resumed replaces the list',
      events: [
        event('task', { text: 'velha' }),
        event('resumed', { messages: [{ role: 'user', text: 'p' }, { role: 'assistant', text: 'r' }, 7] }),
      ],
      expected: [
        { kind: 'task', text: 'p' },
        answer('r', { complete: true }),
        answer('', { complete: true }),
        notice('Conversa retomada. Acima, as últimas mensagens dela; o agente continua com todo o histórico.'),
      ],
    },
    {
      name: 'resumed without messages',
      events: [event('task'), event('resumed', { messages: [] })],
      expected: [notice('Conversa retomada. O agente continua com todo o histórico dela.')],
    },
    { name: 'other kinds change nothing', events: [event('state', { state: 'idle' }), event('approval', {})], expected: [] },
  ])('$name', ({ events, expected }) => {
    expect(shown(play(events))).toEqual(expected);
  });

  it('keeps the last entries when the list is full', () => {
    const events = Array.from({ length: MAX_ENTRIES + 1 }, (_, index) => event('task', { text: `${index}` }));
    const list = play(events).messages;
    expect([list.length, list[0].text, list.at(-1)!.text]).toEqual([MAX_ENTRIES, '1', `${MAX_ENTRIES}`]);
  });

  it('stops a streamed answer at the text limit', () => {
    const chunk = 'x'.repeat(MAX_TEXT - 1);
    const list = play([event('text', { text: chunk }), event('text', { text: 'abc' })]).messages;
    expect(list[0].text).toBe(`${chunk}a`);
  });

  it('keeps unchanged entries as they were', () => {
    const before = play([event('task', { text: 't' })]);
    const after = conversationStep(before, event('text', { text: 'a' }));
    expect(after.messages[0]).toBe(before.messages[0]);
  });
});
