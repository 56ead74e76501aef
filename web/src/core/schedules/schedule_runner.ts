// Runs schedule cards: on a due report of the back end or "Executar agora",
// the optional API request, then the prompt to every linked agent instance;
// each instance's outcome comes back as an agent event and the run ends in
// one history entry. Three failing runs in a row switch the schedule off.
import type { ApiResponse, SavedRequest } from '../api/api_card_model';
import { isAgentTool } from '../constants';
import type { ApiCard, ScheduleCard, Workspace } from '../model/types';
import { schedule_day_key, schedule_label, schedule_next_run, type ScheduleRun, type ScheduleStatus } from './schedule_model';

const HISTORY_LIMIT = 20;
const TEXT_LIMIT = 300;
const API_BODY_LIMIT = 8_000;
const FAILURES_TO_SWITCH_OFF = 3;
const READ_METHODS = ['GET', 'HEAD', 'OPTIONS'];

interface Result {
  status: Exclude<ScheduleStatus, 'running'>;
  text: string;
}

export interface RunningSchedule {
  pending: Set<string>;
  results: Result[];
}

// Runs in progress, by schedule id: shared with the node view and the panel.
const running = new Map<string, RunningSchedule>();
export const schedule_is_running = (id: string) => running.has(id);

export interface RunnerDeps {
  workspaces: () => Workspace[];
  updateSchedule: (workspaceId: string, id: string, change: (schedule: ScheduleCard) => ScheduleCard) => void;
  send: (instanceId: string, text: string, scheduleId: string, display: string) => Promise<void>;
  openSession: (instanceId: string) => void;
  waitUntilIdle: (instanceId: string) => Promise<boolean>;
  start: (instanceId: string) => Promise<void>;
  apiSend: (card: ApiCard, call: { method: string; path: string; headers: unknown[]; body: string }) => Promise<ApiResponse>;
  notify: (title: string, body: string) => void;
  now: () => number;
}

export interface AgentEventLike {
  kind: string;
  instanceId: string;
  payload: Record<string, unknown>;
}

const cut = (text: string, limit: number) => (text.length > limit ? text.slice(0, limit) : text);
const withoutErrorPrefix = (error: unknown) => String(error instanceof Error ? error.message : error).replace(/^Error: /, '');

function findSchedule(workspaces: Workspace[], id: string) {
  for (const workspace of workspaces) {
    const schedule = workspace.schedules?.find((entry) => entry.id === id);
    if (schedule) return { workspace, schedule };
  }
  return undefined;
}

function withEntry(schedule: ScheduleCard, entry: ScheduleRun): ScheduleCard {
  return { ...schedule, history: [entry, ...(schedule.history as ScheduleRun[])].slice(0, HISTORY_LIMIT) };
}

export function runStatus(results: Result[]): Exclude<ScheduleStatus, 'running'> {
  for (const status of ['error', 'ok', 'cancelled'] as const) if (results.some((result) => result.status === status)) return status;
  return 'skipped';
}

export function createScheduleRunner(deps: RunnerDeps) {
  const update = (workspaceId: string, id: string, change: (schedule: ScheduleCard) => ScheduleCard) =>
    deps.updateSchedule(workspaceId, id, change);

  function finish(workspaceId: string, id: string) {
    const run = running.get(id);
    if (!run) return;
    running.delete(id);
    const status = runStatus(run.results);
    let switchedOff = false;
    let label = '';
    update(workspaceId, id, (schedule) => {
      const failures = status === 'error' ? schedule.failures + 1 : status === 'ok' ? 0 : schedule.failures;
      switchedOff = failures >= FAILURES_TO_SWITCH_OFF && schedule.enabled;
      label = schedule_label(schedule);
      let text = cut(run.results.map((result) => result.text).join('\n').trim(), TEXT_LIMIT);
      if (switchedOff) text += `${text ? '\n' : ''}Desligado depois de 3 erros seguidos.`;
      const history = schedule.history as ScheduleRun[];
      const newest = history[0];
      const entry: ScheduleRun = { time: newest?.status === 'running' ? newest.time : deps.now(), status, text };
      const next: ScheduleCard = {
        ...schedule,
        failures,
        history: newest?.status === 'running' ? [entry, ...history.slice(1)] : [entry, ...history].slice(0, HISTORY_LIMIT),
      };
      if (switchedOff) {
        next.enabled = false;
        delete next.next;
      }
      return next;
    });
    if (switchedOff)
      deps.notify(`Agendamento desligado: ${label}`, 'Ele deu erro 3 vezes seguidas. Confira o card e ligue de novo.');
  }

  function record(id: string, workspaceId: string, instanceId: string, name: string, result: Result) {
    const run = running.get(id);
    if (!run || !run.pending.has(instanceId)) return;
    run.pending.delete(instanceId);
    run.results.push({ status: result.status, text: `${name}: ${cut(result.text.trim(), TEXT_LIMIT) || 'sem resposta'}` });
    if (run.pending.size === 0) finish(workspaceId, id);
  }

  async function apiStep(workspace: Workspace, schedule: ScheduleCard, run: RunningSchedule): Promise<string> {
    if (!schedule.api) return '';
    const card = workspace.apis?.find((entry) => entry.id === schedule.api!.card);
    const request = (card?.requests as SavedRequest[] | undefined)?.find((entry) => entry.id === schedule.api!.request);
    if (!card || !request) {
      run.results.push({ status: 'error', text: 'API: o card ou a requisição escolhida não existe mais.' });
      return '';
    }
    const method = request.method.toUpperCase();
    const callName = `${request.method} ${request.path || '/'}`;
    const cardName = card.name || card.baseUrl;
    if (!card.write && !READ_METHODS.includes(method)) {
      run.results.push({
        status: 'error',
        text: `API ${callName}: o card "${cardName}" é somente leitura. Agendamentos só rodam GET, HEAD e OPTIONS nele; libere a escrita no card de API para agendar esta requisição.`,
      });
      return '';
    }
    try {
      const body = method === 'GET' || method === 'HEAD' ? '' : request.body;
      const response = await deps.apiSend(card, { method: request.method, path: request.path, headers: request.headers, body });
      const line = `API ${callName}: ${response.status} ${response.statusText} em ${response.ms} ms`;
      run.results.push({ status: response.status < 400 ? 'ok' : 'error', text: line });
      const cutBody = response.truncated || response.body.length > API_BODY_LIMIT;
      return [
        `RESPOSTA DA API "${cardName}" (${callName})`,
        `Status: ${response.status} ${response.statusText} · ${response.ms} ms`,
        response.body.slice(0, API_BODY_LIMIT),
        ...(cutBody ? ['(corpo cortado)'] : []),
      ].join('\n');
    } catch (error) {
      const text = withoutErrorPrefix(error);
      run.results.push({ status: 'error', text: `API ${callName}: ${text}` });
      return `A REQUISIÇÃO ${callName} DA API "${cardName}" FALHOU: ${text}`;
    }
  }

  async function sendTo(instanceId: string, text: string, schedule: ScheduleCard): Promise<Result | undefined> {
    const display = `Agendamento: ${schedule_label(schedule)}\n\n${text}`;
    const attempt = () => deps.send(instanceId, text, schedule.id, display);
    try {
      await attempt();
      return undefined;
    } catch (error) {
      let failure = withoutErrorPrefix(error);
      if (/abra a sessão|encerrada/i.test(failure)) {
        deps.openSession(instanceId);
        let open = await deps.waitUntilIdle(instanceId);
        if (!open) {
          try {
            await deps.start(instanceId);
            open = await deps.waitUntilIdle(instanceId);
            if (!open) failure = 'Não foi possível abrir a sessão desta instância.';
          } catch (startError) {
            failure = withoutErrorPrefix(startError);
          }
        }
        if (open) {
          try {
            await attempt();
            return undefined;
          } catch (again) {
            failure = withoutErrorPrefix(again);
          }
        }
      }
      const skipped = /fila da instância cheia|encerre o terminal interativo/i.test(failure);
      return { status: skipped ? 'skipped' : 'error', text: failure };
    }
  }

  async function runSteps(workspace: Workspace, schedule: ScheduleCard) {
    const run = running.get(schedule.id)!;
    const block = await apiStep(workspace, schedule, run);
    const agents = new Map(workspace.nodes.filter((node) => isAgentTool(node.data.tool)).map((node) => [node.id, node.data.name]));
    const targets = schedule.links.filter((id) => agents.has(id));
    const prompt = schedule.prompt.trim();
    if (prompt && targets.length) {
      const text = block ? `${schedule.prompt}\n\n${block}` : schedule.prompt;
      for (const id of targets) run.pending.add(id);
      for (const id of targets)
        void sendTo(id, text, schedule).then((failure) => {
          if (failure) record(schedule.id, workspace.id, id, agents.get(id) || 'Instância', failure);
        });
      return;
    }
    if (prompt && !targets.length && run.results.length)
      run.results.push({ status: 'skipped', text: 'Prompt não enviado: nenhuma instância ligada.' });
    else if (!run.results.length)
      run.results.push({
        status: 'skipped',
        text: prompt
          ? 'Ligue o agendamento a uma instância de Claude Code, Codex, OpenCode ou Cursor.'
          : 'Escreva o prompt ou escolha uma requisição de API.',
      });
    finish(workspace.id, schedule.id);
  }

  return {
    // A due report of the back end, or "Executar agora" (manual).
    start(id: string, manual: boolean) {
      const found = findSchedule(deps.workspaces(), id);
      if (!found) return;
      const { workspace, schedule } = found;
      const now = deps.now();
      if (running.has(id)) {
        if (!manual)
          update(workspace.id, id, (current) => ({
            ...withEntry(current, { time: now, status: 'skipped', text: 'A execução anterior ainda não terminou.' }),
            next: schedule_next_run(current, now),
          }));
        return;
      }
      const day = schedule_day_key(now);
      const runsToday = schedule.today?.day === day ? schedule.today.runs : 0;
      if (!manual && runsToday >= schedule.perDay) {
        update(workspace.id, id, (current) => ({
          ...withEntry(current, { time: now, status: 'skipped', text: `Limite de ${current.perDay} execuções por dia atingido.` }),
          next: schedule_next_run(current, now),
        }));
        return;
      }
      // The run is registered before its "running" entry is stored, or the
      // housekeeping that the change triggers would close it as interrupted.
      running.set(id, { pending: new Set(), results: [] });
      update(workspace.id, id, (current) => {
        const next = withEntry(current, { time: now, status: 'running' });
        return manual ? next : { ...next, next: schedule_next_run(current, now), today: { day, runs: runsToday + 1 } };
      });
      void runSteps(workspace, schedule);
    },

    skipped(payload: { scheduleId?: string; due?: number; reason?: string }, instanceId: string) {
      const id = payload.scheduleId ?? instanceId;
      const found = findSchedule(deps.workspaces(), id);
      if (!found) return;
      const now = deps.now();
      update(found.workspace.id, id, (current) => ({
        ...withEntry(current, { time: payload.due ?? now, status: 'skipped', text: payload.reason ?? '' }),
        next: schedule_next_run(current, now),
      }));
    },

    agentEvent(event: AgentEventLike) {
      const { kind, instanceId, payload } = event;
      if (kind === 'schedule_due') return this.start((payload.scheduleId as string) ?? instanceId, false);
      if (kind === 'schedule_skipped') return this.skipped(payload, instanceId);
      const workspaces = deps.workspaces();
      const owner = workspaces.find((workspace) => workspace.nodes.some((node) => node.id === instanceId));
      const name = owner?.nodes.find((node) => node.id === instanceId)?.data.name || 'Instância';
      const recordFor = (id: string, result: Result) => {
        const found = findSchedule(workspaces, id);
        if (found) record(id, found.workspace.id, instanceId, name, result);
      };
      if (kind === 'result' && typeof payload.schedule === 'string') {
        const errors = Array.isArray(payload.errors) ? (payload.errors as string[]) : [];
        const status = payload.cancelled ? 'cancelled' : payload.error ? 'error' : 'ok';
        const text = status === 'error' && errors.length ? errors.join('\n') : String(payload.text ?? '');
        return recordFor(payload.schedule, { status, text });
      }
      let result: Result | undefined;
      if (kind === 'error') result = { status: 'error', text: String(payload.message ?? '') || 'A sessão parou com erro durante a execução.' };
      if (kind === 'closed' || (kind === 'state' && payload.state === 'stopped'))
        result = { status: 'cancelled', text: 'A sessão foi encerrada durante a execução.' };
      if (!result) return undefined;
      for (const [id, run] of running) if (run.pending.has(instanceId)) recordFor(id, result);
      return undefined;
    },

    // On every change of the workspaces: runs of schedules that are gone are
    // dropped; a "running" entry without a run was interrupted by a close.
    housekeeping(workspaces: Workspace[]) {
      const ids = new Set(workspaces.flatMap((workspace) => (workspace.schedules ?? []).map((schedule) => schedule.id)));
      for (const id of [...running.keys()]) if (!ids.has(id)) running.delete(id);
      for (const workspace of workspaces)
        for (const schedule of workspace.schedules ?? []) {
          const newest = (schedule.history as ScheduleRun[])[0];
          if (newest?.status === 'running' && !running.has(schedule.id))
            update(workspace.id, schedule.id, (current) => {
              const history = current.history as ScheduleRun[];
              return {
                ...current,
                history: [{ ...history[0], status: 'cancelled', text: 'O Kestrova foi fechado durante a execução.' }, ...history.slice(1)],
              };
            });
        }
    },
  };
}

export type ScheduleRunner = ReturnType<typeof createScheduleRunner>;

// "Executar agora": the node view and the panel ask, the runner mounted by
// the shell runs.
const runRequests = new Set<(id: string) => void>();
export function onRunRequest(handler: (id: string) => void): () => void {
  runRequests.add(handler);
  return () => runRequests.delete(handler);
}
export function requestScheduleRun(id: string): void {
  for (const handler of runRequests) handler(id);
}
