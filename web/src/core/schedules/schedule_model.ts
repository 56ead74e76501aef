// The schedule card's timing and texts: pure functions of the card and the clock.
import type { ScheduleCard } from '../model/types';

export const SCHEDULE_MIN_INTERVAL = 5;
const MINUTE_MS = 60_000;
// Daily and weekly times are looked for today and on the next 7 days.
const SEARCH_DAYS = 7;
export const DAY_INITIALS = ['D', 'S', 'T', 'Q', 'Q', 'S', 'S'] as const;
export const DAY_NAMES = ['domingo', 'segunda', 'terça', 'quarta', 'quinta', 'sexta', 'sábado'] as const;

export type ScheduleStatus = 'running' | 'ok' | 'error' | 'skipped' | 'cancelled';

export interface ScheduleRun {
  time: number;
  status: ScheduleStatus;
  text?: string;
}

const STATUS_TEXTS: Record<ScheduleStatus, string> = {
  running: 'rodando',
  ok: 'concluída',
  error: 'com erro',
  skipped: 'pulada',
  cancelled: 'cancelada',
};

export const schedule_status_text = (status: ScheduleStatus): string => STATUS_TEXTS[status] ?? status;

export function schedule_defaults(id: string = crypto.randomUUID()): Omit<ScheduleCard, 'position'> {
  return {
    id,
    name: '',
    prompt: '',
    kind: 'daily',
    every: 60,
    time: '09:00',
    days: [1, 2, 3, 4, 5],
    enabled: true,
    perDay: 24,
    failures: 0,
    history: [],
    links: [],
  };
}

// Hours and minutes of the time text; a part that is not a number gives 9 or 0.
function timeParts(time: string): [number, number] {
  const [hours, minutes] = (time ?? '').split(':').map((part) => Number.parseInt(part, 10));
  return [Number.isNaN(hours) ? 9 : hours, Number.isNaN(minutes) || minutes === undefined ? 0 : minutes];
}

const intervalMinutes = (schedule: ScheduleCard) => Math.max(SCHEDULE_MIN_INTERVAL, schedule.every || 0);

export function schedule_next_run(schedule: ScheduleCard, t: number): number | undefined {
  if (schedule.kind === 'interval') return t + intervalMinutes(schedule) * MINUTE_MS;
  const [hours, minutes] = timeParts(schedule.time);
  const from = new Date(t);
  for (let d = 0; d <= SEARCH_DAYS; d++) {
    const at = new Date(from.getFullYear(), from.getMonth(), from.getDate() + d, hours, minutes, 0, 0);
    if (at.getTime() <= t) continue;
    if (schedule.kind === 'daily' || schedule.days.includes(at.getDay())) return at.getTime();
  }
  return undefined;
}

export function schedule_ready(schedule: ScheduleCard): boolean {
  const hasWork = schedule.prompt.trim() !== '' || schedule.api !== undefined;
  return hasWork && (schedule.kind !== 'weekly' || schedule.days.length > 0);
}

export function schedule_rearm(schedule: ScheduleCard, t: number = Date.now()): ScheduleCard {
  const next = schedule.enabled && schedule_ready(schedule) ? schedule_next_run(schedule, t) : undefined;
  const copy: ScheduleCard = { ...schedule, next };
  if (next === undefined) delete copy.next;
  return copy;
}

export function schedule_day_key(t: number): string {
  const date = new Date(t);
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

export function schedule_rule_text(schedule: ScheduleCard): string {
  if (schedule.kind === 'interval') {
    const every = intervalMinutes(schedule);
    return every % 60 === 0 ? `A cada ${every / 60} h` : `A cada ${every} min`;
  }
  if (schedule.kind === 'daily') return `Todo dia às ${schedule.time}`;
  const days = [...schedule.days].sort((a, b) => a - b);
  const weekdays = days.length === 5 && days.every((day, i) => day === i + 1);
  const text = weekdays ? 'De segunda a sexta' : days.length ? days.map((day) => DAY_NAMES[day]).join(', ') : 'Nenhum dia';
  return `${text} às ${schedule.time}`;
}

export const schedule_label = (schedule: ScheduleCard): string => schedule.name.trim() || schedule_rule_text(schedule);

const two = (n: number) => String(n).padStart(2, '0');

export function schedule_time_text(t: number, now: number = Date.now()): string {
  const at = new Date(t);
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}`;
  const dayStart = (time: number) => {
    const date = new Date(time);
    return new Date(date.getFullYear(), date.getMonth(), date.getDate()).getTime();
  };
  const today = dayStart(now);
  const day = dayStart(t);
  const tomorrow = dayStart(new Date(today).setDate(new Date(today).getDate() + 1));
  const yesterday = dayStart(new Date(today).setDate(new Date(today).getDate() - 1));
  if (day === today) return `hoje às ${clock}`;
  if (day === tomorrow) return `amanhã às ${clock}`;
  if (day === yesterday) return `ontem às ${clock}`;
  return at.toLocaleString('pt-BR', {
    weekday: 'short',
    day: '2-digit',
    month: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
}

// A change from the panel: applied to the stored card (whose history and
// today the runner may have moved meanwhile) and re-armed now; turning a
// schedule on clears its failure count.
export function schedule_changed(stored: ScheduleCard, patch: Partial<ScheduleCard>, t: number = Date.now()): ScheduleCard {
  const next = schedule_rearm({ ...stored, ...patch, history: stored.history, today: stored.today }, t);
  if (!stored.enabled && next.enabled) next.failures = 0;
  return next;
}

export const PER_DAY_MAX = 288;

// What a number field commits: the whole number typed within its bounds, the
// fallback for anything else.
export function clampedNumber(text: string, min: number, max: number, fallback: number): number {
  const value = Number.parseInt(text, 10);
  return Math.min(max, Math.max(min, Number.isNaN(value) ? fallback : value));
}

// What the time field commits: a time of day typed as hours and minutes
// ("9:05", "09:05", "0905"), written with two digits each; null for anything
// else, so that the stored time stays.
export function schedule_time_typed(text: string): string | null {
  const parts = /^(\d{1,2}):?(\d{2})$/.exec(text.trim());
  if (!parts) return null;
  const [hours, minutes] = [Number(parts[1]), Number(parts[2])];
  if (hours > 23 || minutes > 59) return null;
  return `${String(hours).padStart(2, '0')}:${parts[2]}`;
}
