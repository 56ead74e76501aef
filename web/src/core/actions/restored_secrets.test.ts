import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiCard, Workspace, WorkspaceSnapshot } from '../model/types';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { createAppStore } = await import('../state/app_store');
const { history_restore, workspaces_merge } = await import('../transfer/workspace_transfer');
const { fetchRestoredSecrets, restoredSecretsWaiting, withoutRestoreMarks } = await import('./restored_secrets');

const DISMISSED =
  'Não foi possível ler as senhas e os tokens dos cards no cofre de credenciais do sistema: o chaveiro do sistema está bloqueado.';

const api = (id: string, token: string, extra: Partial<ApiCard> = {}) =>
  ({
    id,
    position: { x: 0, y: 0 },
    links: [],
    name: 'Pedidos',
    baseUrl: 'https://api.example',
    description: '',
    headers: [],
    auth: { kind: 'bearer', token, user: '', password: '', header: '' },
    write: false,
    production: false,
    requests: [],
    ...extra,
  }) as ApiCard;

const copyWith = (...apis: ApiCard[]): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  workspaces: [{ id: 'workspace-da-copia', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [], apis } as Workspace],
});

// The copy as the back end reads it: with the keyring's secrets, or without
// them (its unlock prompt dismissed) and saying so.
const readOf = (copy: WorkspaceSnapshot, dismissed: boolean) => async () =>
  dismissed
    ? {
        state: copy,
        secretsUnread: {
          cards: (copy.workspaces[0].apis ?? []).map((card) => ({ workspace: 'workspace-da-copia', list: 'apis', card: card.id })),
          error: DISMISSED,
        },
      }
    : { state: copy };

const restoredApis = (store: ReturnType<typeof createAppStore>) => store.getState().workspaces.at(-1)?.apis ?? [];

describe('the secrets of a restored copy', () => {
  beforeEach(() => bridge.fake.reset());

  it('come once the keyring gives them, after a restore whose prompt was dismissed', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Aberto', cwd: '', instructions: '', nodes: [], edges: [] }] });
    bridge.fake.answer = readOf(copyWith(api('api-pedidos-1', ''), api('api-pedidos-2', '')), true);
    workspaces_merge(store, await history_restore(store, '1700'), 'restaurado');
    expect(shownToasts(store.getState())).toContainEqual({ kind: 'error', text: DISMISSED });
    const [first, second] = restoredApis(store);
    expect(first.id).not.toBe('api-pedidos-1');
    expect([first, second].map(restoredSecretsWaiting)).toEqual([true, true]);
    // The user types a token of their own into one of them meanwhile.
    store.setState((state) => ({
      workspaces: state.workspaces.map((workspace) => ({
        ...workspace,
        apis: workspace.apis?.map((card) => (card.id === second.id ? { ...card, auth: { ...card.auth, token: 'digitado' } } : card)),
      })),
    }));

    // Still locked: nothing changes, and the cards keep waiting.
    expect(await fetchRestoredSecrets(store)).toBe(false);
    expect(restoredApis(store).map(restoredSecretsWaiting)).toEqual([true, true]);

    bridge.fake.answer = readOf(copyWith(api('api-pedidos-1', 'tok-1'), api('api-pedidos-2', 'tok-2')), false);
    expect(await fetchRestoredSecrets(store)).toBe(true);
    expect(restoredApis(store).map((card) => card.auth.token)).toEqual(['tok-1', 'digitado']);
    expect(restoredApis(store).map(restoredSecretsWaiting)).toEqual([false, false]);
    expect(bridge.fake.calls.at(-1)).toEqual({ cmd: 'workspaces_history_read', args: { id: '1700' } });
    // Nothing waits any more: no copy is read again.
    const reads = bridge.fake.calls.length;
    expect(await fetchRestoredSecrets(store)).toBe(true);
    expect(bridge.fake.calls.length).toBe(reads);
  });

  it('that a copy no longer holds are said to be gone, and leave no card waiting', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Aberto', cwd: '', instructions: '', nodes: [], edges: [] }] });
    bridge.fake.answer = readOf(copyWith(api('api-pedidos-1', '')), true);
    workspaces_merge(store, await history_restore(store, '1700'), 'restaurado');
    bridge.fake.answer = () => Promise.reject('Cópia não encontrada.');
    expect(await fetchRestoredSecrets(store)).toBe(true);
    expect(restoredApis(store).map(restoredSecretsWaiting)).toEqual([false]);
    expect(shownToasts(store.getState()).at(-1)?.text).toContain('não existe mais');
  });

  it('never travel in an export as a mark', async () => {
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Aberto', cwd: '', instructions: '', nodes: [], edges: [] }] });
    bridge.fake.answer = readOf(copyWith(api('api-pedidos-1', '')), true);
    workspaces_merge(store, await history_restore(store, '1700'), 'restaurado');
    const exported = withoutRestoreMarks(store.getState().workspaces);
    expect(exported.at(-1)?.apis?.map(restoredSecretsWaiting)).toEqual([false]);
  });
});
