// The commands an agent left running in the background, as its events tell
// them: at most six cards, and the ids of the commands running in the
// foreground of the current turn (which Ctrl+B can send to the background).
import type { AgentEvent } from '../commands/events';
import { flagOf, numberOf, textOf } from './payload';

export interface BackgroundProcess {
  taskId: string;
  description: string;
  command: string;
  output: string;
  started: number;
  tail: string;
  // Absent while running; then completed, failed, stopped or killed.
  status?: string;
  summary?: string;
  stopping?: boolean;
}

export interface BackgroundProcesses {
  cards: BackgroundProcess[];
  foreground: string[];
}

export const NO_PROCESSES: BackgroundProcesses = { cards: [], foreground: [] };

// The oldest card leaves first, running or not.
export const MAX_PROCESS_CARDS = 6;

export const SESSION_ENDED_SUMMARY = 'A sessão foi encerrada e o processo terminou junto.';

const FOREGROUND_ENDS = new Set(['result', 'auto_result', 'closed', 'error']);

const withoutId = (ids: string[], taskId: string) => (ids.includes(taskId) ? ids.filter((id) => id !== taskId) : ids);

function started(state: BackgroundProcesses, event: AgentEvent, taskId: string): BackgroundProcesses {
  const { payload } = event;
  if (payload.backgrounded === false)
    return state.foreground.includes(taskId) ? state : { ...state, foreground: [...state.foreground, taskId] };
  const earlier = state.cards.find((card) => card.taskId === taskId);
  const card: BackgroundProcess = {
    ...earlier,
    taskId,
    description: textOf(payload, 'description'),
    command: textOf(payload, 'command'),
    output: textOf(payload, 'output'),
    started: numberOf(payload, 'started') || event.time,
    tail: earlier?.tail ?? '',
  };
  const cards = earlier
    ? state.cards.map((entry) => (entry === earlier ? card : entry))
    : [...state.cards, card].slice(-MAX_PROCESS_CARDS);
  return { cards, foreground: withoutId(state.foreground, taskId) };
}

function done(state: BackgroundProcesses, event: AgentEvent, taskId: string): BackgroundProcesses {
  const { payload } = event;
  const foreground = withoutId(state.foreground, taskId);
  if (flagOf(payload, 'foreground')) return { cards: state.cards.filter((card) => card.taskId !== taskId), foreground };
  const cards = state.cards.map((card) =>
    card.taskId !== taskId
      ? card
      : {
          ...card,
          status: textOf(payload, 'status') || 'completed',
          summary: textOf(payload, 'summary'),
          tail: textOf(payload, 'tail') || card.tail,
          output: textOf(payload, 'output') || card.output,
          stopping: false,
        },
  );
  return { cards, foreground };
}

// The session's end ends every process still running with it.
const endedWithSession = (cards: BackgroundProcess[]) =>
  cards.map((card) =>
    card.status ? card : { ...card, status: 'stopped', summary: SESSION_ENDED_SUMMARY, stopping: false },
  );

export function backgroundStep(state: BackgroundProcesses, event: AgentEvent): BackgroundProcesses {
  const taskId = String(event.payload.taskId ?? '');
  let next = state;
  switch (event.kind) {
    case 'bg_task':
      return started(state, event, taskId);
    case 'bg_task_output':
      return {
        ...state,
        cards: state.cards.map((card) => (card.taskId === taskId ? { ...card, tail: textOf(event.payload, 'tail') } : card)),
      };
    case 'bg_task_done':
      return done(state, event, taskId);
  }
  if (FOREGROUND_ENDS.has(event.kind) && next.foreground.length) next = { ...next, foreground: [] };
  const sessionEnded =
    event.kind === 'closed' || event.kind === 'error' || (event.kind === 'state' && event.payload.state === 'stopped');
  if (sessionEnded && next.cards.some((card) => !card.status)) next = { ...next, cards: endedWithSession(next.cards) };
  return next;
}

export const runningCount = (state: BackgroundProcesses) => state.cards.filter((card) => !card.status).length;

export const withoutCard = (state: BackgroundProcesses, taskId: string): BackgroundProcesses => ({
  ...state,
  cards: state.cards.filter((card) => card.taskId !== taskId),
});

export const withStopping = (state: BackgroundProcesses, taskId: string): BackgroundProcesses => ({
  ...state,
  cards: state.cards.map((card) => (card.taskId === taskId ? { ...card, stopping: true } : card)),
});

// A running card's time since it started: 3:07, or 1h05 from an hour on.
export function processElapsed(started: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - started) / 1000));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (hours > 0) return `${hours}h${String(minutes).padStart(2, '0')}`;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

const STATUS_LABELS: Record<string, string> = {
  completed: 'concluído',
  failed: 'falhou',
  stopped: 'parado',
  killed: 'parado',
};

// An unknown status shows no label.
export const processStatusLabel = (status: string) => STATUS_LABELS[status] ?? '';

export const processTitle = (card: BackgroundProcess) => card.description || card.command || 'Processo';
export const processTooltip = (card: BackgroundProcess) => card.command || card.description;

// "1 processo", "2 processos": the pill's count and the armed stop's question.
export const processCount = (count: number) => `${count} ${count === 1 ? 'processo' : 'processos'}`;
