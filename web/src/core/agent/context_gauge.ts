// The context gauge and the activity strip's visible badges, from the status.
import type { Activity } from './agent_status';

export const GAUGE_HIGH = 75;
export const GAUGE_FULL = 90;
export const VISIBLE_ACTIVITIES = 3;

export interface Gauge {
  percent: number;
  level: 'ok' | 'high' | 'full';
}

export function contextGauge(context: { used: number; window: number } | null): Gauge | null {
  if (!context || context.window <= 0) return null;
  const percent = Math.min(100, Math.round((context.used * 100) / context.window));
  return { percent, level: percent >= GAUGE_FULL ? 'full' : percent >= GAUGE_HIGH ? 'high' : 'ok' };
}

// The last three, oldest first, and how many are not shown.
export function visibleActivities(activities: readonly Activity[]): { shown: Activity[]; hidden: number } {
  const shown = activities.slice(-VISIBLE_ACTIVITIES);
  return { shown, hidden: activities.length - shown.length };
}
