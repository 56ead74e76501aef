import { describe, expect, it } from 'vitest';
import { withoutCardSecrets } from './card_secrets';
import type { WorkspaceSnapshot } from './types';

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
});
