// The corner notices the shell keeps: the newest last, at most four, each
// with the time it was first shown so its display time survives re-mounts.
import { createStore } from 'zustand/vanilla';
import type { AgentNotice } from './notice_batch';

export const CORNER_NOTICE_LIMIT = 4;

export const CORNER_NOTICE_MS: Record<AgentNotice['kind'], number> = { done: 6_500, question: 12_000, error: 12_000 };

export interface CornerNotice extends AgentNotice {
  shownAt: number;
}

export function createCornerNotices() {
  const store = createStore<CornerNotice[]>()(() => []);
  return {
    store,
    add(notice: AgentNotice, now = Date.now()): void {
      store.setState((list) => [...list, { ...notice, shownAt: now }].slice(-CORNER_NOTICE_LIMIT), true);
    },
    dismiss(id: string): void {
      store.setState((list) => list.filter((notice) => notice.id !== id), true);
    },
  };
}

export type CornerNotices = ReturnType<typeof createCornerNotices>;
