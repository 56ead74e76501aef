// Header rows of an older file, read: rows written before rows had ids get
// them from their place in the file, so every page that reads the same file
// gives the same ids and their edits still meet by row.
import type { ApiCard } from './types';
import { isEntries } from './snapshot_rebase';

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
