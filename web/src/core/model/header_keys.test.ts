import { describe, expect, it } from 'vitest';
import { snapshot_migrate } from './snapshot';
import type { ApiCard, Workspace, WorkspaceSnapshot } from './types';

const card = (headers: unknown[], requests: unknown[] = []) => ({ id: 'a1', headers, requests }) as unknown as ApiCard;
const file = (apis: ApiCard[]): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], apis } as Workspace],
});
const apisOf = (snapshot: WorkspaceSnapshot) => snapshot.workspaces[0].apis!;

describe('header rows read from a file', () => {
  it('rows of an older file get ids by their place, the same on every page that reads it', () => {
    const older = file([card([{ key: 'X-Debug', value: '1', enabled: true }, { key: 'Authorization', value: '', enabled: true }], [{ id: 'r1', headers: [{ key: 'Accept', value: '*/*', enabled: true }] }])]);
    const [first, second] = [snapshot_migrate(older), snapshot_migrate(structuredClone(older))];
    expect(apisOf(first)[0].headers).toEqual([
      { id: 'header-0', key: 'X-Debug', value: '1', enabled: true },
      { id: 'header-1', key: 'Authorization', value: '', enabled: true },
    ]);
    expect(apisOf(first)[0].requests).toEqual([{ id: 'r1', headers: [{ id: 'header-0', key: 'Accept', value: '*/*', enabled: true }] }]);
    expect(second).toEqual(first);
  });

  it('a file whose rows have ids is read as it is', () => {
    const keyed = file([card([{ id: 'h7', key: 'X-Debug', value: '1', enabled: true }], [{ id: 'r1', headers: [] }])]);
    const read = snapshot_migrate(keyed);
    expect(apisOf(read)).toBe(apisOf(keyed));
  });
});
