// Turns agent events into notices: a system notification while the window is in
// the background, a corner notice for instances out of sight, nothing for the
// instance the user is looking at. Bursts within the batch window collapse.
import type { AgentEvent, Unsubscribe } from '../commands/events';
import { newId } from '../ids';
import type { NotificationSettings } from '../model/types';
import { batchWith, groupedNotices, type AgentNotice } from './notice_batch';
import { noticeCandidate, type NoticeCandidate } from './notice_candidate';

// A flow that ends several agents at once gives one notification per kind.
export const NOTICE_BATCH_MS = 1_200;
// A notification clicked later than this no longer leads to its agent.
export const NOTIFICATION_RECALL_MS = 60_000;

export interface NotifierOptions {
  settings(): NotificationSettings;
  cardName(instanceId: string): string | undefined;
  visible(instanceId: string): boolean;
  onNotice(notice: AgentNotice): void;
  onOpen(instanceId: string): void;
}

// The window and the system's notification facility.
export interface NotifierPlatform {
  events(handler: (event: AgentEvent) => void): Unsubscribe;
  hasFocus(): boolean;
  onFocus(handler: () => void): Unsubscribe;
  permission(): Promise<boolean>;
  notify(title: string, body: string): void;
}

export function startAgentNotifier(options: NotifierOptions, platform: NotifierPlatform): Unsubscribe {
  let batch = new Map<string, NoticeCandidate>();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let shown: { instanceId: string; at: number } | null = null;

  const focused = () => {
    try {
      return platform.hasFocus();
    } catch {
      return false;
    }
  };

  const flush = async () => {
    timer = undefined;
    const candidates = [...batch.values()];
    batch = new Map();
    if (focused()) {
      const unseen = candidates.filter((candidate) => !options.visible(candidate.instanceId));
      groupedNotices(unseen, options.cardName, newId).forEach(options.onNotice);
      return;
    }
    if (!(await platform.permission())) return;
    const groups = groupedNotices(candidates, options.cardName, newId);
    groups.forEach((group) => platform.notify(group.title, group.body));
    if (groups.length) shown = { instanceId: groups[0].instanceId, at: Date.now() };
  };

  const take = (event: AgentEvent) => {
    const candidate = noticeCandidate(event);
    if (!candidate || !options.settings()[candidate.kind] || options.cardName(candidate.instanceId) === undefined) return;
    batch = batchWith(batch, candidate);
    timer ??= setTimeout(() => void flush(), NOTICE_BATCH_MS);
  };

  const stopEvents = platform.events(take);
  const stopFocus = platform.onFocus(() => {
    const last = shown;
    shown = null;
    if (last && Date.now() - last.at < NOTIFICATION_RECALL_MS) options.onOpen(last.instanceId);
  });
  return () => {
    stopEvents();
    stopFocus();
    if (timer !== undefined) clearTimeout(timer);
  };
}
