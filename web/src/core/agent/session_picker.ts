// The earlier conversations offered by /resume: their summaries as the tool's
// adapter lists them, the search over their titles, the highlight's moves and
// each row's age.
import { numberOf, textOf, type Payload } from './payload';

export interface ConversationSummary {
  id: string;
  title: string;
  updated?: number;
  branch?: string;
}

// Items that are not records, or have no id, are left out.
export function conversationSummaries(items: unknown[]): ConversationSummary[] {
  return items.flatMap((item) => {
    if (!item || typeof item !== 'object') return [];
    const fields = item as Payload;
    const id = textOf(fields, 'id');
    if (!id) return [];
    const updated = numberOf(fields, 'updated');
    const branch = textOf(fields, 'branch');
    return [{ id, title: textOf(fields, 'title'), ...(updated ? { updated } : {}), ...(branch ? { branch } : {}) }];
  });
}

// Accents and case do not count in the search.
const normalised = (text: string) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

// Every word of the query must appear in the title, in any order.
export function matchingConversations(items: readonly ConversationSummary[], query: string): ConversationSummary[] {
  const terms = normalised(query).split(/\s+/).filter(Boolean);
  return items.filter((item) => {
    const title = normalised(item.title);
    return terms.every((term) => title.includes(term));
  });
}

// Down and Up wrap at both ends; nothing moves without rows.
export function movedHighlight(highlight: number, step: 1 | -1, rows: number): number {
  if (rows === 0) return highlight;
  return (highlight + step + rows) % rows;
}

const MINUTE_MS = 60_000;
const MAX_DAYS = 30;

const relative = new Intl.RelativeTimeFormat('pt-BR', { numeric: 'auto' });
const calendar = new Intl.DateTimeFormat('pt-BR');

// Minutes, hours, then days in words where the language has them ("ontem");
// from 30 days on, the date. Math.round takes a half toward the later time, so
// 90 seconds ago reads as one minute.
export function conversationAge(updated: number | undefined, now: number): string {
  if (!updated) return '';
  const minutes = Math.round((updated - now) / MINUTE_MS);
  if (Math.abs(minutes) < 60) return relative.format(minutes, 'minute');
  const hours = Math.round(minutes / 60);
  if (Math.abs(hours) < 24) return relative.format(hours, 'hour');
  const days = Math.round(hours / 24);
  if (Math.abs(days) < MAX_DAYS) return relative.format(days, 'day');
  return calendar.format(updated);
}
