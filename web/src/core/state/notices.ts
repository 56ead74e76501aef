// A stack of short notices, an instance node's or the page's toasts: the newest
// three, a repeated notice counted and moved to the end with a fresh id (so its
// countdown restarts).
export type NoticeKind = 'error' | 'warning' | 'info';

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
  count: number;
  // Stays until the user closes it (or what it says is over).
  lasting?: boolean;
}

export const MAX_NOTICES = 3;

export const NOTICE_MS: Record<NoticeKind, number> = { error: 12_000, warning: 9_000, info: 4_000 };

let nextNoticeId = 1;

export function withNotice(notices: Notice[], text: string, kind: NoticeKind = 'error', lasting = false): Notice[] {
  const trimmed = text.trim();
  if (!trimmed) return notices;
  const same = notices.find((notice) => notice.text === trimmed && notice.kind === kind);
  const rest = notices.filter((notice) => notice !== same);
  const added: Notice = { id: nextNoticeId++, kind, text: trimmed, count: (same?.count ?? 0) + 1, ...(lasting && { lasting }) };
  return [...rest, added].slice(-MAX_NOTICES);
}

// A non-empty text becomes an error notice; an empty one clears the errors.
export function withError(notices: Notice[], text: string): Notice[] {
  return text.trim() ? withNotice(notices, text, 'error') : notices.filter((notice) => notice.kind !== 'error');
}

export const withoutNotice = (notices: Notice[], id: number) => notices.filter((notice) => notice.id !== id);

// Long texts start clamped behind "Mostrar tudo".
export const CLAMP_CHARS = 180;
export const CLAMP_LINES = 3;

export const isLongNotice = (text: string) => text.length > CLAMP_CHARS || text.split('\n').length > CLAMP_LINES;
