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

const grouped = (count: number) => count.toLocaleString('pt-BR');

export const gaugeTooltip = (context: { used: number; window: number }) =>
  `${grouped(context.used)} de ${grouped(context.window)} tokens de contexto em uso`;

const ACTIVITY_PREFIXES: Record<string, string> = {
  skill: 'Skill',
  mcp: 'MCP',
  plugin: 'Plugin',
  subagent: 'Sub-agente',
};

export const activityPrefix = (kind: string) => ACTIVITY_PREFIXES[kind] ?? '';

export const activityTooltip = (activity: Activity) =>
  [activityPrefix(activity.kind), activity.label, activity.detail].filter(Boolean).join(' · ');
