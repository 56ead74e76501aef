import { beforeAll, describe, expect, it } from 'vitest';
import type { ScheduleCard } from '../model/types';
import {
  clampedNumber,
  PER_DAY_MAX,
  schedule_changed,
  schedule_day_key,
  schedule_defaults,
  schedule_label,
  schedule_next_run,
  schedule_ready,
  schedule_rearm,
  schedule_rule_text,
  schedule_time_text,
  schedule_time_typed,
} from './schedule_model';

// Local times below are São Paulo's (UTC−3, no daylight saving since 2019).
beforeAll(() => {
  process.env.TZ = 'America/Sao_Paulo';
});

const at = (text: string) => new Date(`${text}-03:00`).getTime();

function schedule(patch: Partial<ScheduleCard> = {}): ScheduleCard {
  return { ...schedule_defaults('s1'), position: { x: 0, y: 0 }, prompt: 'Rode os testes', ...patch } as ScheduleCard;
}

describe('schedule_next_run', () => {
  it.each([
    ['daily at its own minute runs the next day', { kind: 'daily' }, '2026-03-06T09:00:00.000', '2026-03-07T09:00:00'],
    ['daily before its time runs today', { kind: 'daily', time: '18:30' }, '2026-03-06T09:00:00.000', '2026-03-06T18:30:00'],
    ['weekly on Friday evening goes to Saturday', { kind: 'weekly', days: [6, 0], time: '08:00' }, '2026-03-06T20:00:00.000', '2026-03-07T08:00:00'],
    ['weekdays skip the weekend', { kind: 'weekly' }, '2026-03-06T10:00:00.000', '2026-03-09T09:00:00'],
    ['an unreadable time is 09:00', { kind: 'daily', time: 'xx:yy' }, '2026-03-06T10:00:00.000', '2026-03-07T09:00:00'],
  ] as const)('%s', (_name, patch, from, next) => {
    expect(schedule_next_run(schedule(patch as Partial<ScheduleCard>), at(from))).toBe(at(next));
  });

  it('interval runs at least every 5 minutes', () => {
    expect(schedule_next_run(schedule({ kind: 'interval', every: 3 }), 1000)).toBe(1000 + 5 * 60_000);
    expect(schedule_next_run(schedule({ kind: 'interval', every: 90 }), 1000)).toBe(1000 + 90 * 60_000);
  });

  it('a weekly schedule without days never runs and is not ready', () => {
    const none = schedule({ kind: 'weekly', days: [] });
    expect(schedule_next_run(none, at('2026-03-06T10:00:00.000'))).toBeUndefined();
    expect(schedule_ready(none)).toBe(false);
    expect(schedule_rearm(none, 0).next).toBeUndefined();
  });
});

describe('readiness and re-arming', () => {
  it('needs a prompt or an API request', () => {
    expect(schedule_ready(schedule({ prompt: '  ' }))).toBe(false);
    expect(schedule_ready(schedule({ prompt: '', api: { card: 'a', request: 'r' } }))).toBe(true);
  });

  it('gives an enabled ready schedule its next run and takes it from the others', () => {
    const t = at('2026-03-06T10:00:00.000');
    expect(schedule_rearm(schedule({ kind: 'daily' }), t).next).toBe(at('2026-03-07T09:00:00'));
    expect('next' in schedule_rearm(schedule({ enabled: false, next: 5 }), t)).toBe(false);
  });
});

describe('texts', () => {
  it.each([
    [{ kind: 'interval', every: 120 }, 'A cada 2 h'],
    [{ kind: 'interval', every: 90 }, 'A cada 90 min'],
    [{ kind: 'interval', every: 3 }, 'A cada 5 min'],
    [{ kind: 'daily', time: '07:30' }, 'Todo dia às 07:30'],
    [{ kind: 'weekly', days: [5, 1, 2, 3, 4] }, 'De segunda a sexta às 09:00'],
    [{ kind: 'weekly', days: [6, 0] }, 'domingo, sábado às 09:00'],
    [{ kind: 'weekly', days: [] }, 'Nenhum dia às 09:00'],
  ] as const)('rule text of %o is %s', (patch, text) => {
    expect(schedule_rule_text(schedule(patch as Partial<ScheduleCard>))).toBe(text);
  });

  it('labels by the name, else by the rule', () => {
    expect(schedule_label(schedule({ name: '  Resumo  ' }))).toBe('Resumo');
    expect(schedule_label(schedule({ name: ' ' }))).toBe('Todo dia às 09:00');
  });

  it('names days near now and keys days without leading zeros', () => {
    const now = at('2026-03-06T12:00:00.000');
    expect(schedule_time_text(at('2026-03-06T08:05:00'), now)).toBe('hoje às 08:05');
    expect(schedule_time_text(at('2026-03-07T00:00:00'), now)).toBe('amanhã às 00:00');
    expect(schedule_time_text(at('2026-03-05T23:59:00'), now)).toBe('ontem às 23:59');
    expect(schedule_time_text(at('2026-03-10T09:00:00'), now)).toMatch(/10\/03.*09:00/);
    expect(schedule_day_key(at('2026-03-06T23:59:00'))).toBe('2026-3-6');
  });
});

describe('panel changes', () => {
  it.each([
    ['3', 5],
    ['7', 7],
    ['', 5],
  ])('interval %j commits %d', (text, value) => expect(clampedNumber(text, 5, Number.MAX_SAFE_INTEGER, 5)).toBe(value));

  it.each([
    ['0', 1],
    ['1000', 288],
    ['x', 1],
  ])('daily limit %j commits %d', (text, value) => expect(clampedNumber(text, 1, PER_DAY_MAX, 1)).toBe(value));

  it.each([
    ['09:00', '09:00'],
    [' 9:05 ', '09:05'],
    ['2130', '21:30'],
    ['23:59', '23:59'],
    ['24:00', null],
    ['12:60', null],
    ['9', null],
    ['', null],
    ['09:00 AM', null],
  ])('time %j commits %j', (text, time) => expect(schedule_time_typed(text)).toBe(time));

  it('turning a schedule back on clears its failures and re-arms it from now', () => {
    const t = at('2026-03-06T10:00:00.000');
    const off = schedule({ enabled: false, failures: 2, history: [{ time: 1, status: 'error' }] });
    const on = schedule_changed(off, { enabled: true }, t);
    expect(on.failures).toBe(0);
    expect(on.next).toBe(at('2026-03-07T09:00:00'));
    expect(on.history).toEqual(off.history);
    expect(schedule_changed(on, { enabled: false }, t).next).toBeUndefined();
  });
});
