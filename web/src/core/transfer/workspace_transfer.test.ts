import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../model/types';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const transfer = await import('./workspace_transfer');
const { createAppStore } = await import('../state/app_store');
const { createEditClock } = await import('../model/held_edit');
const { secretsGivenByLoad } = await import('../model/card_secrets_given');
const { export_file_name, workspaces_export_to_file, workspaces_import_from_file, workspaces_merge, history_restore, exportWorkspace } = transfer;

const workspace = (name: string, extra: Partial<Workspace> = {}): Workspace => ({
  id: `id-of-${name}`,
  name,
  cwd: '',
  instructions: '',
  nodes: [],
  edges: [],
  ...extra,
});

// A page that edited nothing: its clock stands at 5000.
const edits = { editedAt: () => undefined, clock: createEditClock(() => 5000) };

const storeWith = (...names: string[]) => createAppStore({ version: 1, global: '', workspaces: names.map((name) => workspace(name)) });
const names = (store: ReturnType<typeof storeWith>) => store.getState().workspaces.map((entry) => entry.name);

beforeEach(() => bridge.fake.reset());

describe('export_file_name', () => {
  it.each([
    ['a plain name', 'Loja API', 'Loja API.kestrova'],
    ['a slash between two words', 'front/back', 'front back.kestrova'],
    ['a run of forbidden characters as one blank', 'a<>:"/\\|?*b', 'a b.kestrova'],
    ['control characters', 'a\u0000\u0001\u001fb', 'a b.kestrova'],
    ['blanks beside a forbidden character kept', 'a / b', 'a   b.kestrova'],
    ['forbidden characters at the ends trimmed', '/Loja/', 'Loja.kestrova'],
    ['only forbidden characters', '<>:*?', 'workspace.kestrova'],
    ['an empty name', '', 'workspace.kestrova'],
    ['accents kept', 'Ação: café', 'Ação  café.kestrova'],
  ])('%s', (_name, name, file) => {
    expect(export_file_name(name)).toBe(file);
  });
});

describe('the file dialogs', () => {
  const filters = [{ name: 'Workspaces do Kestrova', extensions: ['kestrova'] }];

  it('export asks for a path with the filter and the offered name, then writes the file', async () => {
    const pick = vi.fn(async () => '/tmp/loja.kestrova');
    const list = [workspace('Loja')];
    expect(await workspaces_export_to_file(list, 'Loja', pick, edits)).toEqual({});
    expect(pick).toHaveBeenCalledWith({ save: true, directory: false, title: 'Exportar workspace', defaultPath: 'Loja.kestrova', filters });
    expect(bridge.fake.calls).toEqual([{ cmd: 'workspaces_export', args: { path: '/tmp/loja.kestrova', workspaces: list } }]);
  });

  // Cleared before its save landed, the token is named as a save names it:
  // the back end fills no blank the user made.
  it('export names the card secrets the page cleared, when their edit says', async () => {
    const withToken = (token: string) =>
      workspace('Loja', { apis: [{ id: 'a1', name: 'Pedidos', auth: { kind: 'bearer', token } }] } as unknown as Partial<Workspace>);
    secretsGivenByLoad([withToken('tok-1')], [{ workspace: 'id-of-Loja', list: 'apis', card: 'a1', set: [{ pointer: '/auth/token', at: 1000 }] }]);
    const cleared = [withToken('')];
    await workspaces_export_to_file(cleared, 'Loja', async () => '/tmp/loja.kestrova', { ...edits, editedAt: () => 3000 });
    expect(bridge.fake.calls).toEqual([
      {
        cmd: 'workspaces_export',
        args: {
          path: '/tmp/loja.kestrova',
          workspaces: cleared,
          cleared: [{ workspace: 'id-of-Loja', list: 'apis', card: 'a1', pointer: '/auth/token', given: 1000, at: 3000 }],
        },
      },
    ]);
    secretsGivenByLoad([]);
  });

  it.each([
    ['export', () => workspaces_export_to_file([workspace('Loja')], 'Loja', async () => null, edits), null],
    ['import', () => workspaces_import_from_file(async () => null), null],
  ] as const)('a cancelled %s dialog calls nothing', async (_name, run, result) => {
    expect(await run()).toBe(result);
    expect(bridge.fake.calls).toEqual([]);
  });

  it('import opens one file with the filter and migrates what comes back', async () => {
    const pick = vi.fn(async () => '/tmp/in.kestrova');
    const hermes = { id: 'n1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data: { name: 'H', tool: 'hermes', role: 'Livre', instructions: '', cwd: '' } };
    bridge.fake.answer = async () => ({ workspaces: [workspace('Velho', { nodes: [hermes] as never })] });
    const imported = await workspaces_import_from_file(pick);
    expect(pick).toHaveBeenCalledWith({ save: false, directory: false, title: 'Importar workspaces', defaultPath: null, filters });
    expect(bridge.fake.calls).toEqual([{ cmd: 'workspaces_import', args: { path: '/tmp/in.kestrova' } }]);
    expect(imported?.workspaces[0].nodes[0].data).toMatchObject({ tool: 'shell', shell: 'powershell' });
    expect(imported?.warning).toBeUndefined();
  });

  it("a failure is the back end's sentence unchanged", async () => {
    bridge.fake.answer = async () => Promise.reject('Este arquivo não é uma exportação de workspaces do Kestrova.');
    await expect(workspaces_import_from_file(async () => '/tmp/x')).rejects.toBe('Este arquivo não é uma exportação de workspaces do Kestrova.');
  });

  it('a restored copy gives its migrated workspaces', async () => {
    bridge.fake.answer = async () => ({ state: { version: 1, global: '', workspaces: [workspace('Antigo')] } });
    expect((await history_restore(storeWith('Aberto'), '1700000000000')).map((entry) => entry.name)).toEqual(['Antigo']);
    expect(bridge.fake.calls).toEqual([{ cmd: 'workspaces_history_read', args: { id: '1700000000000' } }]);
  });
});

describe('exporting one workspace from its menu', () => {
  interface Row {
    name: string;
    answer: () => Promise<unknown>;
    pick: () => Promise<string | null>;
    toasts: { kind: string; text: string }[];
  }
  it.each<Row>([
    { name: 'written', answer: async () => null, pick: async () => '/tmp/a.kestrova', toasts: [{ kind: 'info', text: 'Workspace "Loja" exportado.' }] },
    { name: 'cancelled', answer: async () => null, pick: async () => null, toasts: [] },
    {
      name: 'written without some cards\' secrets',
      answer: async () => ({ warning: 'O arquivo foi salvo sem as senhas e os tokens destes cards: "Pedidos".' }),
      pick: async () => '/tmp/a.kestrova',
      toasts: [{ kind: 'warning', text: 'O arquivo foi salvo sem as senhas e os tokens destes cards: "Pedidos".' }],
    },
    {
      name: 'refused',
      answer: async () => Promise.reject('Nenhum workspace para exportar.'),
      pick: async () => '/tmp/a.kestrova',
      toasts: [{ kind: 'error', text: 'Não foi possível exportar: Nenhum workspace para exportar.' }],
    },
  ])('$name', async ({ answer, pick, toasts }) => {
    const store = storeWith('Loja');
    bridge.fake.answer = answer;
    await exportWorkspace(store, 'id-of-Loja', pick, edits);
    expect(shownToasts(store.getState())).toEqual(toasts);
  });
});

describe('workspaces_merge', () => {
  it.each([
    { name: 'no clash keeps the names', open: ['Kestrova'], incoming: ['Loja'], added: ['Loja'], toast: 'Workspace "Loja" importado.' },
    {
      name: 'a clash with an open workspace gets the word',
      open: ['Loja'],
      incoming: ['Loja', 'Loja'],
      added: ['Loja (importado)', 'Loja (importado)'],
      toast: '2 workspaces importados.',
    },
    {
      name: 'incoming workspaces are not compared among themselves',
      open: ['Kestrova'],
      incoming: ['Loja', 'Loja', 'Blog'],
      added: ['Loja', 'Loja', 'Blog'],
      toast: '3 workspaces importados.',
    },
  ])('$name', ({ open, incoming, added, toast }) => {
    const store = storeWith(...open);
    store.setState({ settingsOpen: true });
    workspaces_merge(store, incoming.map((name) => workspace(name)), 'importado');
    const state = store.getState();
    expect(names(store)).toEqual([...open, ...added]);
    expect(state.active).toBe(state.workspaces[open.length].id);
    expect(state.settingsOpen).toBe(false);
    expect(shownToasts(state)).toEqual([{ kind: 'info', text: toast }]);
  });

  it('restoring the same copy twice adds two sets with fresh ids', () => {
    const store = storeWith('Loja');
    const copy = [workspace('Loja'), workspace('Blog')];
    workspaces_merge(store, copy, 'restaurado');
    workspaces_merge(store, copy, 'restaurado');
    expect(names(store)).toEqual(['Loja', 'Loja (restaurado)', 'Blog', 'Loja (restaurado)', 'Blog (restaurado)']);
    expect(new Set(store.getState().workspaces.map((entry) => entry.id)).size).toBe(5);
    expect(shownToasts(store.getState())).toEqual([{ kind: 'info', text: '2 workspaces restaurados.' }]);
  });

  it('an empty list changes nothing', () => {
    const store = storeWith('Loja');
    const before = store.getState();
    workspaces_merge(store, [], 'importado');
    expect(store.getState()).toBe(before);
  });

  it('hands each board over under the new id, without it in the record; a refused board is a notice of its own', async () => {
    const store = storeWith('Loja');
    const board = { columns: [{ id: 'c1', name: 'A fazer', final: false }], cards: [] };
    bridge.fake.answer = async () => Promise.reject('O quadro importado não tem colunas.');
    workspaces_merge(store, [workspace('Loja', { taskBoard: board }), workspace('Blog')], 'importado');
    const added = store.getState().workspaces[1];
    expect(added).not.toHaveProperty('taskBoard');
    expect(bridge.fake.calls).toEqual([{ cmd: 'board_import', args: { workspace: added.id, board } }]);
    await vi.waitFor(() =>
      expect(shownToasts(store.getState())).toEqual([
        { kind: 'info', text: '2 workspaces importados.' },
        { kind: 'error', text: 'O quadro de "Loja (importado)" não foi importado: O quadro importado não tem colunas.' },
      ]),
    );
    expect(names(store)).toEqual(['Loja', 'Loja (importado)', 'Blog']);
  });
});
