import { describe, expect, it } from 'vitest';
import { agentEvent } from '../testing/agent_event';
import {
  backgroundStep,
  NO_PROCESSES,
  processElapsed,
  processStatusLabel,
  runningCount,
  SESSION_ENDED_SUMMARY,
  withoutCard,
  withStopping,
  type BackgroundProcesses,
} from './background_processes';

const run = (...events: ReturnType<typeof agentEvent>[]) => events.reduce(backgroundStep, NO_PROCESSES);

const task = (taskId: string, extra: Record<string, unknown> = {}) =>
  agentEvent('bg_task', { taskId, description: `tarefa ${taskId}`, command: 'npm run dev', output: '/tmp/o', started: 10, ...extra });

const card = (taskId: string, extra: Record<string, unknown> = {}) => ({
  taskId,
  description: `tarefa ${taskId}`,
  command: 'npm run dev',
  output: '/tmp/o',
  started: 10,
  tail: '',
  ...extra,
});

describe('backgroundStep', () => {
  it.each<{ name: string; events: ReturnType<typeof agentEvent>[]; state: BackgroundProcesses }>([
    { name: 'a background task adds a card', events: [task('t1')], state: { cards: [card('t1')], foreground: [] } },
    {
      name: 'a foreground task adds no card, only its id',
      events: [task('t1', { backgrounded: false }), task('t1', { backgrounded: false })],
      state: { cards: [], foreground: ['t1'] },
    },
    {
      name: 'a foreground task sent to the background becomes a card',
      events: [task('t1', { backgrounded: false }), task('t1')],
      state: { cards: [card('t1')], foreground: [] },
    },
    {
      name: 'a missing start time is the event time',
      events: [{ ...task('t1', { started: 0 }), time: 77 }],
      state: { cards: [card('t1', { started: 77 })], foreground: [] },
    },
    {
      name: 'missing fields are empty texts',
      events: [agentEvent('bg_task', { taskId: 7 })],
      state: { cards: [{ taskId: '7', description: '', command: '', output: '', started: 0, tail: '' }], foreground: [] },
    },
    {
      name: 'output replaces the tail, and a repeated task keeps tail and status',
      events: [
        task('t1'),
        agentEvent('bg_task_output', { taskId: 't1', tail: 'a\nb' }),
        agentEvent('bg_task_done', { taskId: 't1', status: 'failed' }),
        task('t1', { description: 'outra' }),
      ],
      state: { cards: [card('t1', { description: 'outra', tail: 'a\nb', status: 'failed', summary: '', stopping: false })], foreground: [] },
    },
    {
      name: 'the end sets status, summary, tail and output, keeping non-empty old values',
      events: [
        task('t1'),
        agentEvent('bg_task_output', { taskId: 't1', tail: 'velho' }),
        agentEvent('bg_task_done', { taskId: 't1', status: '', summary: 'pronto', tail: '', output: '/tmp/novo' }),
      ],
      state: {
        cards: [card('t1', { output: '/tmp/novo', tail: 'velho', status: 'completed', summary: 'pronto', stopping: false })],
        foreground: [],
      },
    },
    {
      name: 'the end of a foreground task removes nothing visible',
      events: [task('t1'), task('t2', { backgrounded: false }), agentEvent('bg_task_done', { taskId: 't2', foreground: true })],
      state: { cards: [card('t1')], foreground: [] },
    },
    {
      name: 'a result empties the foreground set',
      events: [task('t1', { backgrounded: false }), agentEvent('result')],
      state: { cards: [], foreground: [] },
    },
    {
      name: 'a seventh task drops the oldest card, running or not',
      events: [
        task('t1'),
        agentEvent('bg_task_done', { taskId: 't1', status: 'completed' }),
        ...['t2', 't3', 't4', 't5', 't6', 't7'].map((id) => task(id)),
      ],
      state: { cards: ['t2', 't3', 't4', 't5', 't6', 't7'].map((id) => card(id)), foreground: [] },
    },
  ])('$name', ({ events, state }) => {
    expect(run(...events)).toEqual(state);
  });

  it.each([
    ['closed', agentEvent('closed')],
    ['error', agentEvent('error', { message: 'x' })],
    ['the stopped state', agentEvent('state', { state: 'stopped' })],
  ])('after %s every running card is stopped with the session', (_name, end) => {
    const state = run(task('t1'), task('t2'), agentEvent('bg_task_done', { taskId: 't2', status: 'completed' }), end);
    expect(state.cards.map((entry) => [entry.status, entry.summary])).toEqual([
      ['stopped', SESSION_ENDED_SUMMARY],
      ['completed', ''],
    ]);
    expect(runningCount(state)).toBe(0);
  });

  it('an idle state leaves the cards running', () => {
    const state = run(task('t1'), agentEvent('state', { state: 'idle' }));
    expect(runningCount(state)).toBe(1);
  });
});

describe('card operations', () => {
  it('stopping marks a card until it ends; dismissing removes it', () => {
    let state = withStopping(run(task('t1'), task('t2')), 't1');
    expect(state.cards.map((entry) => entry.stopping)).toEqual([true, undefined]);
    state = backgroundStep(state, agentEvent('bg_task_done', { taskId: 't1', status: 'stopped' }));
    expect(state.cards[0].stopping).toBe(false);
    expect(withoutCard(state, 't1').cards.map((entry) => entry.taskId)).toEqual(['t2']);
  });
});

describe('processElapsed', () => {
  it.each([
    { name: 'seconds', ms: 7_900, text: '0:07' },
    { name: 'minutes and seconds', ms: 187_000, text: '3:07' },
    { name: 'hours and minutes', ms: 3_900_000, text: '1h05' },
    { name: 'never below zero', ms: -5_000, text: '0:00' },
  ])('$name', ({ ms, text }) => {
    expect(processElapsed(1_000, 1_000 + ms)).toBe(text);
  });

  it.each([
    ['completed', 'concluído'],
    ['failed', 'falhou'],
    ['stopped', 'parado'],
    ['killed', 'parado'],
    ['strange', ''],
  ])('status %s reads "%s"', (status, label) => {
    expect(processStatusLabel(status)).toBe(label);
  });
});
