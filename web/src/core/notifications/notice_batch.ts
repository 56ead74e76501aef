// A batch of notice candidates: one per instance and class, a question or an
// error outranking a finished task, and the grouped notices it becomes.
import type { NoticeCandidate, NoticeKind } from './notice_candidate';

// What the notifier hands to the shell for a corner notice.
export interface AgentNotice {
  id: string;
  instanceId: string;
  kind: NoticeKind;
  title: string;
  body: string;
}

const keyOf = (instanceId: string, kind: NoticeKind) => `${instanceId}:${kind === 'done' ? 'done' : 'attention'}`;

// The batch with `candidate` taken in; newer candidates come last.
export function batchWith(batch: Map<string, NoticeCandidate>, candidate: NoticeCandidate): Map<string, NoticeCandidate> {
  const next = new Map(batch);
  const done = keyOf(candidate.instanceId, 'done');
  const attention = keyOf(candidate.instanceId, 'question');
  if (candidate.kind === 'done') {
    if (next.has(attention)) return batch;
  } else {
    next.delete(done);
  }
  const key = keyOf(candidate.instanceId, candidate.kind);
  next.delete(key);
  next.set(key, candidate);
  return next;
}

const GROUP_ORDER: NoticeKind[] = ['question', 'error', 'done'];

const SINGLE_TITLES: Record<NoticeKind, (name: string) => string> = {
  question: (name) => `${name} precisa de você`,
  error: (name) => `${name} parou com erro`,
  done: (name) => `${name} terminou`,
};

const SEVERAL_TITLES: Record<NoticeKind, (count: number) => string> = {
  question: (count) => `${count} agentes precisam de você`,
  error: (count) => `${count} agentes pararam com erro`,
  done: (count) => `${count} agentes terminaram`,
};

// One notice per kind present, questions first.
export function groupedNotices(
  candidates: NoticeCandidate[],
  nameOf: (instanceId: string) => string | undefined,
  newId: () => string,
): AgentNotice[] {
  const name = (candidate: NoticeCandidate) => nameOf(candidate.instanceId) || 'Um agente';
  return GROUP_ORDER.flatMap((kind) => {
    const group = candidates.filter((candidate) => candidate.kind === kind);
    if (!group.length) return [];
    const last = group[group.length - 1];
    const single = group.length === 1;
    return [
      {
        id: newId(),
        instanceId: last.instanceId,
        kind,
        title: single ? SINGLE_TITLES[kind](name(last)) : SEVERAL_TITLES[kind](group.length),
        body: single ? last.detail : [...new Set(group.map(name))].join(', '),
      },
    ];
  });
}
