import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RecordedCall } from '../core/testing/fake_bridge';
import type { ApiCard, WorkspaceSnapshot } from '../core/model/types';

const bridge = await vi.hoisted(() => import('../core/testing/fake_bridge'));
vi.mock('../core/commands/bridge', () => bridge);

const { browserPage } = await import('./browser_page');
const { snapshot_load } = await import('../core/state/persistence');
const { fetchCardSecrets } = await import('../core/actions/card_secrets_fetch');

// An API card whose token and credential header the start could not read,
// and whose password it gave.
const stored = {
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
      apis: [
        {
          id: 'a1',
          name: 'Pedidos',
          baseUrl: 'http://127.0.0.1:1',
          auth: { kind: 'basic', user: 'ana', token: '', password: 'pw-1', header: '' },
          headers: [{ id: 'h1', key: 'Authorization', value: '', enabled: true }],
        },
      ],
    },
  ],
} as unknown as WorkspaceSnapshot;

// The back end: the load, the read of what it lacked, and saves that land.
function answering(read: { pointer: string; value: string; at: number }[]) {
  return ({ cmd, args }: RecordedCall): Promise<unknown> => {
    if (cmd === 'workspaces_load')
      return Promise.resolve({
        state: stored,
        recovered: false,
        revision: 3,
        secretsPending: [{ workspace: 'w1', list: 'apis', card: 'a1' }],
        secretsGiven: [{ workspace: 'w1', list: 'apis', card: 'a1', set: [{ pointer: '/auth/password', at: 900 }] }],
      });
    if (cmd === 'workspaces_secrets')
      return Promise.resolve({
        cards: [{ workspace: 'w1', list: 'apis', card: 'a1', set: read.map((slot) => ({ ...slot, blank: '' })) }],
        unread: [],
      });
    if (cmd === 'workspaces_save') return Promise.resolve({ revision: (args.revision as number) + 1 });
    return Promise.resolve(null);
  };
}

type Auth = ApiCard['auth'];

describe('the saves of a page', () => {
  beforeEach(() => {
    bridge.fake.reset();
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(2000);
  });
  afterEach(() => vi.useRealTimers());

  // The card as the page shows it, changed by the user at `at`.
  const edit = (page: ReturnType<typeof browserPage>, at: number, change: (auth: Auth) => Auth) => {
    vi.setSystemTime(at);
    page.store.setState((state) => ({
      workspaces: state.workspaces.map((workspace) => ({
        ...workspace,
        apis: workspace.apis?.map((card) => ({ ...card, auth: change(card.auth) })),
      })),
    }));
  };
  const lastSave = () => bridge.fake.calls.filter(({ cmd }) => cmd === 'workspaces_save').at(-1)?.args;

  it('name the secrets the user cleared after the load or a read gave them, with when', async () => {
    bridge.fake.answer = answering([
      { pointer: '/auth/token', value: 'tok-1', at: 1000 },
      { pointer: '/headers/@h1/value', value: 'hdr-1', at: 1000 },
    ]);
    const page = browserPage((await snapshot_load())!);
    await fetchCardSecrets(page.store, () => false);
    edit(page, 5000, (auth) => ({ ...auth, token: '' }));
    edit(page, 6000, (auth) => ({ ...auth, password: '' }));
    await page.saveSnapshot();
    expect(lastSave()?.cleared).toEqual([
      { workspace: 'w1', list: 'apis', card: 'a1', pointer: '/auth/password', given: 900, at: 6000 },
      { workspace: 'w1', list: 'apis', card: 'a1', pointer: '/auth/token', given: 1000, at: 5000 },
    ]);
  });

  it('name no secret the page was not given: a read that found its slot filled, or one no answer gave', async () => {
    bridge.fake.answer = answering([{ pointer: '/auth/token', value: 'tok-1', at: 1000 }]);
    const page = browserPage((await snapshot_load())!);
    edit(page, 3000, (auth) => ({ ...auth, token: 'meu' }));
    await fetchCardSecrets(page.store, () => false);
    edit(page, 5000, (auth) => ({ ...auth, token: '' }));
    await page.saveSnapshot();
    expect(lastSave()?.cleared).toBeUndefined();
  });
});
