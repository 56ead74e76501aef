import { describe, expect, it, vi } from 'vitest';
import type { ApiCard, ScheduleCard, Workspace } from '../model/types';
import type { ScheduleRun } from './schedule_model';
import { createScheduleRunner, schedule_is_running, type RunnerDeps } from './schedule_runner';

const NOW = new Date(2026, 2, 6, 12, 0).getTime();

function setup(schedulePatch: Partial<ScheduleCard> = {}, apis: unknown[] = [], depsPatch: Partial<RunnerDeps> = {}) {
  const schedule = {
    id: `s-${Math.random()}`,
    position: { x: 0, y: 0 },
    name: 'Resumo',
    prompt: 'Rode os testes',
    kind: 'daily',
    every: 60,
    time: '09:00',
    days: [],
    enabled: true,
    perDay: 24,
    failures: 0,
    history: [],
    links: ['i1', 'i2', 'shell'],
    ...schedulePatch,
  } as ScheduleCard;
  const workspace = {
    id: 'w1',
    nodes: [
      { id: 'i1', data: { name: 'Dev', tool: 'claude' } },
      { id: 'i2', data: { name: 'Rev', tool: 'codex' } },
      { id: 'shell', data: { name: 'Term', tool: 'shell' } },
    ],
    schedules: [schedule],
    apis,
  } as unknown as Workspace;
  let workspaces = [workspace];
  const sent: { id: string; text: string; display: string }[] = [];
  const notices: string[] = [];
  const runner = createScheduleRunner({
    workspaces: () => workspaces,
    updateSchedule: (workspaceId, id, change) => {
      workspaces = workspaces.map((w) =>
        w.id !== workspaceId ? w : { ...w, schedules: w.schedules!.map((s) => (s.id === id ? change(s) : s)) },
      );
      runner.housekeeping(workspaces);
    },
    send: async (id, text, _schedule, display) => {
      sent.push({ id, text, display });
    },
    openSession: () => {},
    waitUntilIdle: async () => true,
    start: async () => {},
    apiSend: async () => ({ status: 200, statusText: 'OK', headers: [], body: '{"ok":true}', truncated: false, ms: 5, size: 11, url: '' }),
    notify: (title, body) => notices.push(`${title} | ${body}`),
    now: () => NOW,
    ...depsPatch,
  });
  const current = () => workspaces[0].schedules![0];
  const history = () => current().history as ScheduleRun[];
  const result = (instanceId: string, payload: Record<string, unknown>) =>
    runner.agentEvent({ kind: 'result', instanceId, payload: { schedule: schedule.id, ...payload } });
  return { runner, schedule, sent, notices, current, history, result };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('schedule runner', () => {
  it('sends the prompt to the linked agents and ends with their outcomes', async () => {
    const t = setup();
    t.runner.agentEvent({ kind: 'schedule_due', instanceId: t.schedule.id, payload: { scheduleId: t.schedule.id, due: NOW } });
    expect(schedule_is_running(t.schedule.id)).toBe(true);
    expect(t.history()[0].status).toBe('running');
    await settle();
    expect(t.sent.map((entry) => entry.id)).toEqual(['i1', 'i2']);
    expect(t.sent[0].display).toBe('Agendamento: Resumo\n\nRode os testes');
    expect(t.current().today).toEqual({ day: '2026-3-6', runs: 1 });
    expect(t.current().next).toBe(new Date(2026, 2, 7, 9, 0).getTime());
    t.result('i1', { text: 'tudo verde' });
    t.result('i2', { error: true, errors: ['quebrou'] });
    expect(schedule_is_running(t.schedule.id)).toBe(false);
    expect(t.history()).toEqual([{ time: NOW, status: 'error', text: 'Dev: tudo verde\nRev: quebrou' }]);
    expect(t.current().failures).toBe(1);
  });

  it('switches itself off after three failing runs in a row', async () => {
    const t = setup({ failures: 2, links: ['i1'] });
    t.runner.start(t.schedule.id, true);
    await settle();
    t.result('i1', { error: true, errors: [] , text: 'falhou'});
    expect(t.current().enabled).toBe(false);
    expect(t.current().next).toBeUndefined();
    expect(t.history()[0].text).toBe('Dev: falhou\nDesligado depois de 3 erros seguidos.');
    expect(t.notices).toEqual(['Agendamento desligado: Resumo | Ele deu erro 3 vezes seguidas. Confira o card e ligue de novo.']);
  });

  it('keeps to the daily limit for due runs only', async () => {
    const t = setup({ perDay: 2, today: { day: '2026-3-6', runs: 2 }, links: [] });
    t.runner.start(t.schedule.id, false);
    expect(t.history()[0]).toEqual({ time: NOW, status: 'skipped', text: 'Limite de 2 execuções por dia atingido.' });
    expect(t.current().next).toBeGreaterThan(NOW);
    t.runner.start(t.schedule.id, true);
    await settle();
    expect(t.history()[0].text).toBe('Ligue o agendamento a uma instância de Claude Code, Codex, OpenCode ou Cursor.');
  });

  it('refuses a writing request of a read-only API card and still sends the prompt', async () => {
    const api = { id: 'a1', name: 'Pedidos', baseUrl: 'http://x', write: false, requests: [{ id: 'r1', method: 'POST', path: '/p', headers: [], body: '' }] } as unknown as ApiCard;
    const t = setup({ api: { card: 'a1', request: 'r1' }, links: ['i1'] }, [api]);
    t.runner.start(t.schedule.id, true);
    await settle();
    expect(t.sent[0].text).toBe('Rode os testes');
    t.result('i1', { text: 'ok' });
    expect(t.history()[0].text).toContain('API POST /p: o card "Pedidos" é somente leitura.');
  });

  it('appends the API answer to the prompt', async () => {
    const api = { id: 'a1', name: '', baseUrl: 'http://x', write: false, requests: [{ id: 'r1', method: 'GET', path: '', headers: [], body: '' }] } as unknown as ApiCard;
    const t = setup({ api: { card: 'a1', request: 'r1' }, links: ['i1'] }, [api]);
    t.runner.start(t.schedule.id, true);
    await settle();
    await settle();
    expect(t.sent[0].text).toBe('Rode os testes\n\nRESPOSTA DA API "http://x" (GET /)\nStatus: 200 OK · 5 ms\n{"ok":true}');
  });

  it('counts a full queue as skipped and closes runs interrupted by a close', async () => {
    const send = vi.fn(async () => {
      throw new Error('Fila da instância cheia.');
    });
    const t = setup({ links: ['i1'] }, [], { send });
    t.runner.start(t.schedule.id, true);
    await settle();
    await settle();
    expect(t.history()[0].status).toBe('skipped');

    const closed = setup({ history: [{ time: 1, status: 'running' }] });
    closed.runner.housekeeping([{ id: 'w1', nodes: [], schedules: [closed.current()] } as unknown as Workspace]);
    expect(closed.history()[0]).toEqual({ time: 1, status: 'cancelled', text: 'O Kestrova foi fechado durante a execução.' });
  });
});
