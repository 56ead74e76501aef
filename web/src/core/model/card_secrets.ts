// Passwords, tokens and the values of headers that carry credentials never go
// to the local-storage mirror: inside Kestrova the back end's save keeps them
// (in the system keyring, or a private file where there is none).
import type { ApiCard, WorkspaceSnapshot } from './types';

// The back end's rule: a name that, in lower case and without "-" and "_",
// holds one of these words.
const CREDENTIAL_WORDS = ['authorization', 'cookie', 'apikey', 'token', 'secret', 'password'];

export function credentialHeaderName(name: string): boolean {
  const folded = name.toLowerCase().replace(/[-_]/g, '');
  return CREDENTIAL_WORDS.some((word) => folded.includes(word));
}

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
    headers: withoutHeaderSecrets(card.headers) as unknown[],
    requests: Array.isArray(card.requests)
      ? card.requests.map((request: unknown) =>
          request && typeof request === 'object'
            ? { ...request, headers: withoutHeaderSecrets((request as { headers?: unknown }).headers) }
            : request,
        )
      : card.requests,
  };
}

export function withoutCardSecrets(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return {
    ...snapshot,
    workspaces: snapshot.workspaces.map((workspace) => ({
      ...workspace,
      ...(workspace.apis && { apis: workspace.apis.map(withoutApiSecrets) }),
      ...(workspace.databases && { databases: workspace.databases.map((card) => ({ ...card, password: '' })) }),
    })),
  };
}
