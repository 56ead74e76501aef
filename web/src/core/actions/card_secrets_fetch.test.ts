import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../model/types';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { createAppStore } = await import('../state/app_store');
const { fetchCardSecrets } = await import('./card_secrets_fetch');
const { secretsFile } = await import('../model/secrets_file');

const workspace = {
  id: 'w1',
  name: 'W',
  cwd: '',
  instructions: '',
  nodes: [],
  edges: [],
  databases: [
    { id: 'd1', alias: 'um', password: '' },
    { id: 'd2', alias: 'dois', password: '' },
  ],
} as unknown as Workspace;

describe('fetchCardSecrets', () => {
  beforeEach(() => bridge.fake.reset());

  it('puts what the keyring gave in the cards and tells what it could not read', async () => {
    bridge.fake.answer = () =>
      Promise.resolve({
        cards: [{ workspace: 'w1', list: 'databases', card: 'd1', set: [{ pointer: '/password', value: 'p-1', blank: '' }] }],
        error: 'Não foi possível ler as senhas e os tokens dos cards no cofre de credenciais do sistema: bloqueado.',
        secretsFile: '/dados/secrets.json',
      });
    const store = createAppStore({ version: 1, global: '', workspaces: [workspace] });
    await fetchCardSecrets(store, () => false);
    expect(bridge.fake.commands()).toEqual(['workspaces_secrets']);
    expect(store.getState().workspaces[0].databases?.map((card) => card.password)).toEqual(['p-1', '']);
    expect(shownToasts(store.getState())).toEqual([
      { kind: 'error', text: 'Não foi possível ler as senhas e os tokens dos cards no cofre de credenciais do sistema: bloqueado.' },
    ]);
    expect(secretsFile()).toBe('/dados/secrets.json');
  });

  it('changes nothing once the page is gone, and says why when the call fails', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [workspace] });
    const before = store.getState().workspaces;
    bridge.fake.answer = () =>
      Promise.resolve({ cards: [{ workspace: 'w1', list: 'databases', card: 'd1', set: [{ pointer: '/password', value: 'p-1', blank: '' }] }] });
    await fetchCardSecrets(store, () => true);
    expect(store.getState().workspaces).toBe(before);

    bridge.fake.answer = () => Promise.reject('O chaveiro não respondeu.');
    await fetchCardSecrets(store, () => false);
    expect(shownToasts(store.getState())).toEqual([
      { kind: 'error', text: 'Não foi possível ler as senhas e os tokens dos cards: O chaveiro não respondeu.' },
    ]);
  });
});
