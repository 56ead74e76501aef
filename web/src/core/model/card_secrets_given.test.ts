import { describe, expect, it } from 'vitest';
import { secretsCleared, secretsGivenByLoad, secretsGivenByTake, type CardSecretTimes } from './card_secrets_given';
import { timeAt } from './edit_times';
import type { Workspace, WorkspaceSnapshot } from './types';

const workspacesWith = (token: string): Workspace[] =>
  [
    {
      id: 'w1',
      name: 'W',
      cwd: '',
      instructions: '',
      nodes: [],
      edges: [],
      apis: [{ id: 'a1', name: 'Pedidos', auth: { kind: 'bearer', token, password: '' } }],
    },
  ] as unknown as Workspace[];

const tokenAt = (at: number): CardSecretTimes[] => [
  { workspace: 'w1', list: 'apis', card: 'a1', set: [{ pointer: '/auth/token', at }] },
];

const saved = (token: string): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  workspaces: workspacesWith(token),
  edited: { [JSON.stringify(['workspaces', 'w1', 'apis', 'a1', 'auth', 'token'])]: 7000 },
});

// The clears a save of `snapshot` names, its edit times telling when.
const clearsOf = (snapshot: WorkspaceSnapshot, now: number) =>
  secretsCleared(snapshot.workspaces, (path) => timeAt(snapshot.edited ?? {}, path), now);

// A take of a newer stored state: what the page holds of the token before and
// after it, and the time of the token the load gave, if it gave one.
describe('the token a page was given, across a take of a newer stored state', () => {
  it.each([
    ['another page blanked it: the page did not clear it', 'tok-1', '', undefined, []],
    ['the page kept its own clear: still its clear of what it was given', '', '', undefined, [1000]],
    ['the load gave a newer one the page took, then cleared', 'tok-1', 'tok-2', 3000, [3000]],
    ['the page kept what it typed over the newer one', 'meu', 'meu', 3000, [1000]],
  ])('%s', (_, before, after, loadedAt, given) => {
    secretsGivenByLoad(workspacesWith('tok-1'), tokenAt(1000));
    secretsGivenByTake(workspacesWith(before), workspacesWith(after), loadedAt === undefined ? [] : tokenAt(loadedAt));
    expect(clearsOf(saved(''), 9000).map((clear) => clear.given)).toEqual(given);
  });

  it('names the clear at its edit time, and not at all while the slot holds a value', () => {
    secretsGivenByLoad(workspacesWith('tok-1'), tokenAt(1000));
    expect(clearsOf(saved('tok-1'), 9000)).toEqual([]);
    expect(clearsOf(saved(''), 9000)).toEqual([
      { workspace: 'w1', list: 'apis', card: 'a1', pointer: '/auth/token', given: 1000, at: 7000 },
    ]);
  });
});
