import { describe, expect, it } from 'vitest';
import { credentialHeaderName, withoutCardSecrets } from './card_secrets';
import type { WorkspaceSnapshot } from './types';

describe('credentialHeaderName', () => {
  it.each([
    ['Authorization', true],
    ['x-api-key', true],
    ['api_key', true],
    ['X-Auth-Token', true],
    ['Set-Cookie', true],
    ['Accept', false],
    ['X-Request-Id', false],
  ])('%s → %s', (name, credential) => expect(credentialHeaderName(name)).toBe(credential));
});

describe('withoutCardSecrets', () => {
  it('blanks API tokens and passwords and database passwords, and nothing else', () => {
    const snapshot = {
      version: 1,
      global: '',
      workspaces: [
        {
          id: 'w1',
          name: 'W',
          cwd: '',
          instructions: '',
          nodes: [],
          edges: [],
          apis: [{ id: 'a1', name: 'Pedidos', auth: { kind: 'basic', token: 't', user: 'ana', password: 'p', header: '' } }],
          databases: [{ id: 'd1', alias: 'db', password: 'segredo' }],
        },
        { id: 'w2', name: 'Sem cards', cwd: '', instructions: '', nodes: [], edges: [] },
      ],
    } as unknown as WorkspaceSnapshot;
    const mirror = withoutCardSecrets(snapshot);
    expect(JSON.stringify(mirror)).not.toMatch(/"t"|"p"|segredo/);
    expect(mirror.workspaces[0].apis?.[0].auth).toEqual({ kind: 'basic', token: '', user: 'ana', password: '', header: '' });
    expect(mirror.workspaces[1]).toEqual(snapshot.workspaces[1]);
    expect(snapshot.workspaces[0].databases?.[0].password).toBe('segredo');
  });

  it('blanks the values of headers named for credentials, on the card and its saved requests', () => {
    const api = {
      id: 'a1',
      name: 'Pedidos',
      headers: [
        { key: 'X-Api-Key', value: 'k-1' },
        { key: 'Accept', value: 'application/json' },
      ],
      requests: [{ id: 'r1', headers: [{ key: 'Cookie', value: 'sid=k-2' }] }],
    };
    const snapshot = {
      version: 1,
      global: '',
      workspaces: [{ id: 'w1', name: 'W', cwd: '', instructions: '', nodes: [], edges: [], apis: [api] }],
    } as unknown as WorkspaceSnapshot;
    const mirror = JSON.stringify(withoutCardSecrets(snapshot));
    expect(mirror).not.toMatch(/k-1|k-2/);
    expect(mirror).toContain('application/json');
  });
});
