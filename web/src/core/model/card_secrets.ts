// Passwords, tokens and the values of headers that carry credentials never go
// to the local-storage mirror: inside Kestrova the back end's save keeps them
// (in the system keyring, or a private file where there is none).
import type { CardRef } from './card_secret_status';
import { apiCardKeyed } from './header_keys';
import type { ValuePath } from './snapshot_rebase';
import type { ApiCard, DatabaseCard, Workspace, WorkspaceSnapshot } from './types';

// The back end's rule, for header and query parameter names: a name that, in
// lower case and without "-" and "_", holds one of these words.
const CREDENTIAL_WORDS = ['auth', 'cookie', 'key', 'token', 'secret', 'password', 'signature', 'credential'];

export function credentialHeaderName(name: string): boolean {
  const folded = name.toLowerCase().replace(/[-_]/g, '');
  return CREDENTIAL_WORDS.some((word) => folded.includes(word));
}

function queryName(raw: string): string {
  try {
    return decodeURIComponent(raw.replace(/\+/g, ' '));
  } catch {
    return raw;
  }
}

// The back end's rule for URLs and paths: no "user:password@", and query
// parameters named for credentials keep their names without values.
export function urlWithoutCredentials(url: string): string {
  let kept = '';
  let from = 0;
  const scheme = url.indexOf('://');
  const firstDelimiter = url.search(/[/?#]/);
  if (scheme >= 0 && (firstDelimiter < 0 || scheme < firstDelimiter)) {
    const authority = scheme + 3;
    const rest = url.slice(authority).search(/[/?#]/);
    const authorityEnd = rest < 0 ? url.length : authority + rest;
    const at = url.slice(authority, authorityEnd).lastIndexOf('@');
    kept = url.slice(0, authority);
    from = at < 0 ? authority : authority + at + 1;
  }
  const hash = url.indexOf('#', from);
  const fragment = hash < 0 ? url.length : hash;
  const query = url.slice(0, fragment).indexOf('?', from);
  if (query < 0) return kept + url.slice(from);
  const parameters = url
    .slice(query + 1, fragment)
    .split('&')
    .map((parameter) => {
      const equals = parameter.indexOf('=');
      return equals >= 0 && credentialHeaderName(queryName(parameter.slice(0, equals)))
        ? parameter.slice(0, equals + 1)
        : parameter;
    });
  return kept + url.slice(from, query + 1) + parameters.join('&') + url.slice(fragment);
}

const withoutUrlSecrets = (url: unknown): unknown => (typeof url === 'string' ? urlWithoutCredentials(url) : url);

function withoutHeaderSecrets(headers: unknown): unknown {
  if (!Array.isArray(headers)) return headers;
  return headers.map((header: unknown) => {
    const { key } = (header ?? {}) as { key?: unknown };
    return typeof key === 'string' && credentialHeaderName(key) ? { ...(header as object), value: '' } : header;
  });
}

function withoutApiSecrets(card: ApiCard): ApiCard {
  return {
    ...card,
    auth: card.auth && { ...card.auth, token: '', password: '' },
    baseUrl: withoutUrlSecrets(card.baseUrl) as string,
    headers: withoutHeaderSecrets(card.headers) as unknown[],
    requests: Array.isArray(card.requests)
      ? card.requests.map((request: unknown) => {
          if (!request || typeof request !== 'object') return request;
          const { headers, path } = request as { headers?: unknown; path?: unknown };
          return {
            ...request,
            headers: withoutHeaderSecrets(headers),
            ...(path !== undefined && { path: withoutUrlSecrets(path) }),
          };
        })
      : card.requests,
  };
}

const withoutDatabaseSecrets = (card: DatabaseCard): DatabaseCard => ({ ...card, password: '' });

export function withoutCardSecrets(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return {
    ...snapshot,
    workspaces: snapshot.workspaces.map((workspace) => ({
      ...workspace,
      ...(workspace.apis && { apis: workspace.apis.map(withoutApiSecrets) }),
      ...(workspace.databases && { databases: workspace.databases.map(withoutDatabaseSecrets) }),
    })),
  };
}

// One card's secret slots as the back end read them: the JSON pointer of each
// in the card (a list row in it named by "@" and its id, so that a secret
// finds its own row wherever the row has moved), its value, what the slot
// held without it, and the time of the value where the back end knows it.
export interface CardSecretChange {
  workspace: string;
  list: 'apis' | 'databases';
  card: string;
  set: { pointer: string; value: string; blank: string; at?: number }[];
}

// A JSON pointer's segments, unescaped.
const segments = (pointer: string) =>
  pointer
    .split('/')
    .slice(1)
    .map((segment) => segment.replace(/~1/g, '/').replace(/~0/g, '~'));

const rowId = (item: unknown): unknown => (item && typeof item === 'object' ? (item as { id?: unknown }).id : undefined);

// Whether a list item is the one a pointer's segment names: "@" and its id,
// or its place.
const named = (item: unknown, index: number, segment: string) =>
  segment.startsWith('@') ? rowId(item) === segment.slice(1) : String(index) === segment;

// The value at `path`; undefined where it leads nowhere.
function valueAt(root: unknown, path: string[]): unknown {
  let at = root;
  for (const segment of path) {
    if (!at || typeof at !== 'object') return undefined;
    at = Array.isArray(at)
      ? at.find((item, index) => named(item, index, segment))
      : (at as Record<string, unknown>)[segment];
  }
  return at;
}

// The value of a card's secret slot; undefined where the pointer leads nowhere.
export const secretSlotValue = (card: unknown, pointer: string): unknown => valueAt(card, segments(pointer));

// Where a card's secret slot sits in the snapshot, as its edit times name it
// (a list row by its id).
export const secretSlotPath = ({ workspace, list, card }: CardRef, pointer: string): ValuePath => [
  'workspaces',
  workspace,
  list,
  card,
  ...segments(pointer).map((segment) => (segment.startsWith('@') ? segment.slice(1) : segment)),
];

// A copy of `root` with `value` at `path`: only what leads there is copied.
function withValueAt(root: unknown, path: string[], value: string): unknown {
  if (path.length === 0) return value;
  const [first, ...rest] = path;
  if (Array.isArray(root))
    return root.map((item, index) => (named(item, index, first) ? withValueAt(item, rest, value) : item));
  return { ...(root as object), [first]: withValueAt((root as Record<string, unknown>)[first], rest, value) };
}

// The cards' secrets read after the page was drawn, put in the slots that
// still hold what they held without them: a slot the user filled meanwhile
// keeps the user's value. Gives `workspaces` itself when nothing changed.
export function withCardSecrets(workspaces: Workspace[], changes: CardSecretChange[]): Workspace[] {
  let changed = false;
  const next = workspaces.map((workspace) => {
    const mine = changes.filter((change) => change.workspace === workspace.id);
    if (mine.length === 0) return workspace;
    let copy = workspace;
    for (const change of mine) {
      const cards = copy[change.list] as unknown[] | undefined;
      if (!Array.isArray(cards)) continue;
      const filled = cards.map((card) => {
        if (!card || typeof card !== 'object' || (card as { id?: unknown }).id !== change.card) return card;
        let result: unknown = card;
        for (const { pointer, value, blank } of change.set) {
          const path = segments(pointer);
          const parent = valueAt(result, path.slice(0, -1));
          if (!parent || typeof parent !== 'object') continue;
          const now = valueAt(result, path);
          if (now !== blank && !(now === undefined && blank === '')) continue;
          result = withValueAt(result, path, value);
        }
        return result;
      });
      if (filled.some((card, index) => card !== cards[index])) {
        copy = { ...copy, [change.list]: filled };
        changed = true;
      }
    }
    return copy;
  });
  return changed ? next : workspaces;
}

export type SecretSlot = CardSecretChange['set'][number];

const pointerPart = (key: string) => key.replace(/~/g, '~0').replace(/\//g, '~1');

// Where `full` holds text that `bare` (the same value without its secrets)
// does not; a list row with an id named by it.
function secretLeaves(full: unknown, bare: unknown, pointer: string, found: SecretSlot[]): void {
  if (full === bare) return;
  if (full && bare && typeof full === 'object' && typeof bare === 'object') {
    for (const [key, value] of Object.entries(full)) {
      const id = Array.isArray(full) ? rowId(value) : undefined;
      const part = typeof id === 'string' ? `@${id}` : key;
      secretLeaves(value, (bare as Record<string, unknown>)[key], `${pointer}/${pointerPart(part)}`, found);
    }
    return;
  }
  if (typeof full === 'string') found.push({ pointer, value: full, blank: typeof bare === 'string' ? bare : '' });
}

// A card's secret slots that hold something: the JSON pointer of each in the
// card (a header row without an id named by the one a read gives it), its
// value, and what the slot holds without it.
export function cardSecretSlots(list: CardSecretChange['list'], card: ApiCard | DatabaseCard): SecretSlot[] {
  const found: SecretSlot[] = [];
  const full = list === 'apis' ? apiCardKeyed(card as ApiCard) : card;
  const bare = list === 'apis' ? withoutApiSecrets(full as ApiCard) : withoutDatabaseSecrets(card as DatabaseCard);
  secretLeaves(full, bare, '', found);
  return found;
}

// The secrets of every card of the snapshot as one text: two snapshots whose
// texts differ differ in some card's secret.
export function cardSecretsText(snapshot: WorkspaceSnapshot): string {
  const found: unknown[] = [];
  for (const workspace of snapshot.workspaces)
    for (const list of ['apis', 'databases'] as const)
      for (const card of (workspace[list] ?? []) as (ApiCard | DatabaseCard)[]) {
        const slots = cardSecretSlots(list, card);
        if (slots.length > 0) found.push([workspace.id, list, card.id, slots.map(({ pointer, value }) => [pointer, value])]);
      }
  return JSON.stringify(found);
}
