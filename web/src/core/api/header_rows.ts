// Header rows by their ids. Rows of a file written before rows had ids get
// them as the file is read, from their place in it: every page that reads
// the same file gives the same ids, so their edits still meet by row.
import { isEntries } from '../model/snapshot_rebase';
import type { ApiCard } from '../model/types';
import type { ApiHeader } from './api_card_model';

const keyed = (headers: unknown): unknown =>
  Array.isArray(headers) && headers.some((row) => isEntries(row) && typeof row.id !== 'string')
    ? headers.map((row, at) => (isEntries(row) && typeof row.id !== 'string' ? { ...row, id: `header-${at}` } : row))
    : headers;

// The card with an id on every header row, its saved requests' too; the card
// itself when every row has one.
export function apiCardKeyed(card: ApiCard): ApiCard {
  const headers = keyed(card.headers);
  const requests = Array.isArray(card.requests)
    ? card.requests.map((request) => {
        if (!isEntries(request)) return request;
        const rows = keyed(request.headers);
        return rows === request.headers ? request : { ...request, headers: rows };
      })
    : card.requests;
  const requestsSame = !Array.isArray(card.requests) || requests.every((request, at) => request === card.requests[at]);
  if (headers === card.headers && requestsSame) return card;
  return { ...card, headers: headers as unknown[], requests: requestsSame ? card.requests : requests };
}

export const headerChanged = (headers: ApiHeader[], id: string, change: Partial<ApiHeader>): ApiHeader[] =>
  headers.map((header) => (header.id === id ? { ...header, ...change } : header));

export const headerRemoved = (headers: ApiHeader[], id: string): ApiHeader[] => headers.filter((header) => header.id !== id);
