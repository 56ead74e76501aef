// What the agent is using right now: the last three activities and how many more.
import { BookOpen, Bot, FilePen, Globe, ListChecks, Plug, Puzzle, Search, Sparkles, Terminal, Wrench } from 'lucide-react';
import type { Activity } from '../../core/agent/agent_status';
import { activityPrefix, activityTooltip, visibleActivities } from '../../core/agent/context_gauge';

const ICONS = {
  skill: Sparkles,
  mcp: Plug,
  plugin: Puzzle,
  subagent: Bot,
  command: Terminal,
  edit: FilePen,
  read: BookOpen,
  search: Search,
  web: Globe,
  plan: ListChecks,
  tool: Wrench,
} as const;

export function ActivityStrip({ activities }: { activities: readonly Activity[] }) {
  if (activities.length === 0) return null;
  const { shown, hidden } = visibleActivities(activities);
  return (
    <div className="activity-strip" role="status" aria-label="Em uso agora">
      {shown.map((activity) => {
        const Icon = ICONS[activity.kind as keyof typeof ICONS] ?? Wrench;
        const prefix = activityPrefix(activity.kind);
        return (
          <span key={activity.id} className="badge activity" title={activityTooltip(activity)}>
            <Icon size={11} aria-hidden /> {prefix && `${prefix} `}
            {activity.label} {activity.detail && <em>{activity.detail}</em>}
          </span>
        );
      })}
      {hidden > 0 && <span className="badge">+{hidden}</span>}
    </div>
  );
}
