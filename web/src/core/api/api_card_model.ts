// The API card's workbench: saved requests, the request being edited, the
// response's texts and the call history of this run.
import { newId } from '../ids';
import { jsonEqual } from '../model/snapshot_rebase';
import type { ApiCard } from '../model/types';

export const API_METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'] as const;
export const API_HISTORY_LIMIT = 50;

// A row of a header list. Its id is its own: an edit finds its row wherever
// other pages moved it, and never lands in a row that took its place.
export interface ApiHeader {
  id: string;
  key: string;
  value: string;
  enabled: boolean;
}

export const newHeader = (): ApiHeader => ({ id: newId(), key: '', value: '', enabled: true });

export interface SavedRequest {
  id: string;
  name: string;
  method: string;
  path: string;
  headers: ApiHeader[];
  body: string;
  description: string;
}

// The request in the editor: id null until it is saved.
export type EditedRequest = Omit<SavedRequest, 'id'> & { id: string | null };

export interface ApiResponse {
  status: number;
  statusText: string;
  headers: { key: string; value: string }[];
  body: string;
  truncated: boolean;
  ms: number;
  size: number;
  url: string;
}

export interface ApiCallLogEntry {
  id: string;
  time: number;
  source: string;
  agent: boolean;
  method: string;
  path: string;
  requestBody: string;
  status: number;
  ms: number;
  error: string | null;
  response: ApiResponse | null;
}

export const emptyRequest = (): EditedRequest => ({
  id: null,
  name: '',
  method: 'GET',
  path: '',
  headers: [],
  body: '',
  description: '',
});

export const savedRequests = (card: ApiCard): SavedRequest[] => (card.requests ?? []) as SavedRequest[];

export const firstRequest = (card: ApiCard): EditedRequest => {
  const first = savedRequests(card)[0];
  return first ? structuredClone(first) : emptyRequest();
};

export const sendsBody = (method: string) => method !== 'GET' && method !== 'HEAD';

// Saved and unchanged: nothing to save.
export function requestChanged(card: ApiCard, request: EditedRequest): boolean {
  const saved = savedRequests(card).find((entry) => entry.id === request.id);
  return !saved || JSON.stringify(saved) !== JSON.stringify(request);
}

// What "Excluir" acts on: a saved request, which it deletes, or an edited
// one, which it clears; an editor already empty leaves it nothing to do.
export function requestDeletable(card: ApiCard, request: EditedRequest): boolean {
  const saved = savedRequests(card).some((entry) => entry.id === request.id);
  return saved || JSON.stringify(request) !== JSON.stringify(emptyRequest());
}

export const requestName = (request: EditedRequest) => request.name.trim() || `${request.method} ${request.path || '/'}`;

// Rows of a saved list as the user's edit leaves them (`mine`, made from
// `shown`): rows changed, added or removed in the edit so, every other row
// as it is now (`now`), another page's change to it included.
function rowsFrom<T extends { id: string }>(now: T[], mine: T[], shown: T[]): T[] {
  const [own, was] = [new Map(mine.map((row) => [row.id, row])), new Map(shown.map((row) => [row.id, row]))];
  const kept = now.flatMap((row) => {
    const edited = own.get(row.id);
    if (!edited) return was.has(row.id) ? [] : [row];
    return [jsonEqual(edited, was.get(row.id)) ? row : edited];
  });
  const present = new Set(kept.map((row) => row.id));
  return [...kept, ...mine.filter((row) => !was.has(row.id) && !present.has(row.id))];
}

// The card's requests with this one saved, and the request as saved. A saved
// request edited from what the editor showed (`shown`) keeps what another
// page changed in it meanwhile in every field the user left as shown.
export function requestSave(card: ApiCard, request: EditedRequest, shown?: SavedRequest): { requests: SavedRequest[]; saved: SavedRequest } {
  const requests = savedRequests(card);
  const now = request.id === null ? undefined : requests.find((entry) => entry.id === request.id);
  if (now) {
    const merged = { ...now };
    for (const field of ['method', 'path', 'body', 'description', 'name'] as const)
      if (!shown || !jsonEqual(request[field], shown[field])) merged[field] = request[field];
    merged.headers = shown ? rowsFrom(now.headers, request.headers, shown.headers) : request.headers;
    const saved = { ...merged, name: requestName(merged) };
    return { requests: requests.map((entry) => (entry.id === now.id ? saved : entry)), saved };
  }
  const saved = { ...request, id: newId(), name: requestName(request) };
  return { requests: [...requests, saved], saved };
}

// The request in the editor once the store holds `stored` for it (another
// page saved it), the editor having shown `shown`: every field and header row
// the user has not changed since it showed them takes the stored one at once
// (held_edit's rule); the user's own changes stay, for their save.
export function requestFollowing(request: EditedRequest, shown: SavedRequest, stored: SavedRequest): EditedRequest {
  const followed: EditedRequest = { ...request };
  for (const field of ['method', 'path', 'body', 'description', 'name'] as const)
    if (jsonEqual(request[field], shown[field])) followed[field] = stored[field];
  followed.headers = rowsFrom(stored.headers, request.headers, shown.headers);
  return followed;
}

export function requestDelete(card: ApiCard, id: string): { requests: SavedRequest[]; next: EditedRequest } {
  const requests = savedRequests(card).filter((entry) => entry.id !== id);
  return { requests, next: requests[0] ? structuredClone(requests[0]) : emptyRequest() };
}

export const requestCall = (request: EditedRequest) => ({
  method: request.method,
  path: request.path,
  headers: request.headers,
  body: sendsBody(request.method) ? request.body : '',
});

export function sizeText(size: number): string {
  if (size < 1024) return `${size} B`;
  if (size < 1_048_576) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / 1_048_576).toFixed(1)} MB`;
}

export function statusClass(status: number | null | undefined): 'ok' | 'redirect' | 'warn' | 'failed' {
  if (!status) return 'failed';
  if (status < 300) return 'ok';
  if (status < 400) return 'redirect';
  if (status < 500) return 'warn';
  return 'failed';
}

export const historyCountText = (count: number) =>
  count === 0
    ? 'Nenhuma chamada ainda'
    : `${count} ${count === 1 ? 'chamada' : 'chamadas'} nesta sessão do Kestrova`;

export const agentsUsingText = (count: number) =>
  count === 0
    ? 'Ligue a um agente para ele fazer requisições'
    : `${count} ${count === 1 ? 'agente usa' : 'agentes usam'} esta API`;

export interface ApiHistoryView {
  entries: ApiCallLogEntry[];
  unseen: number;
}

// A new entry of the card: first, the newest 50 kept; an agent's call not
// seen while the history tab is closed counts as unseen.
export function historyAdd(view: ApiHistoryView, entry: ApiCallLogEntry, historyOpen: boolean): ApiHistoryView {
  const entries = [entry, ...view.entries].slice(0, API_HISTORY_LIMIT);
  const unseen = historyOpen ? 0 : view.unseen + (entry.agent ? 1 : 0);
  return { entries, unseen };
}
