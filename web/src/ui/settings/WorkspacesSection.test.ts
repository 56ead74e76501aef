import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../core/testing/deferred';
import { shownToasts } from '../../core/testing/shown_toasts';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { WorkspacesSection } = await import('./WorkspacesSection');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const COPIES = [
  { id: '1700000000000', savedAt: 1700000000000, workspaces: [{ name: 'Loja', nodes: 1 }, { name: 'Blog', nodes: 3 }] },
  { id: '1690000000000', savedAt: 1690000000000, workspaces: [{ name: 'Loja', nodes: 0 }] },
];

describe('the Workspaces section', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof oneWorkspaceStore>;
  let answers: Record<string, () => Promise<unknown>>;

  beforeEach(() => {
    bridge.fake.reset();
    answers = { workspaces_history: async () => COPIES };
    bridge.fake.answer = async ({ cmd }) => (answers[cmd] ?? (async () => null))();
  });

  async function show() {
    store = oneWorkspaceStore();
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(WorkspacesSection))));
  }
  const button = (name: string) => [...view.host.querySelectorAll<HTMLButtonElement>('button')].find((entry) => entry.textContent === name);
  const click = (name: string) => act(async () => button(name)!.click());
  const rows = () => [...view.host.querySelectorAll('.history-copy')].map((row) => row.querySelector('.muted')?.textContent);
  const toasts = () => shownToasts(store.getState());

  it('lists the copies with what each holds', async () => {
    await show();
    expect(rows()).toEqual(['Loja (1 instância) · Blog (3 instâncias)', 'Loja (0 instâncias)']);
    expect(view.host.textContent).toContain('Salva todos os workspaces (1) em um arquivo .kestrova.');
  });

  it('a list that cannot be read is empty', async () => {
    answers.workspaces_history = async () => Promise.reject('falhou');
    await show();
    expect(view.host.textContent).toContain('Nenhuma cópia ainda.');
    expect(button('Limpar cópias')).toBeUndefined();
  });

  it('clearing asks once; "Cancelar" keeps the copies, a second press deletes them', async () => {
    answers.workspaces_history_clear = async () => 2;
    await show();
    await click('Limpar cópias');
    expect(bridge.fake.commands()).toEqual(['workspaces_history']);
    await click('Cancelar');
    expect(button('Limpar cópias')).toBeDefined();
    await click('Limpar cópias');
    await click('Apagar 2 cópias');
    expect(bridge.fake.commands()).toEqual(['workspaces_history', 'workspaces_history_clear']);
    expect(view.host.textContent).toContain('Nenhuma cópia ainda.');
    expect(toasts()).toEqual([{ kind: 'info', text: '2 cópias apagadas.' }]);
  });

  it('runs one operation at a time, every button disabled meanwhile', async () => {
    const exporting = deferred<void>();
    answers.workspaces_export = () => exporting.promise;
    bridge.fake.dialogAnswer = async () => '/tmp/todos.kestrova';
    await show();
    await click('Exportar');
    expect(button('Exportando…')?.disabled).toBe(true);
    expect([button('Importar')?.disabled, button('Restaurar')?.disabled, button('Limpar cópias')?.disabled]).toEqual([true, true, true]);
    await act(async () => exporting.resolve());
    expect(toasts()).toEqual([{ kind: 'info', text: 'Workspace exportado.' }]);
    expect(button('Importar')?.disabled).toBe(false);
    expect(bridge.fake.dialogs).toEqual([
      { save: true, directory: false, title: 'Exportar workspace', defaultPath: 'workspaces.kestrova', filters: [{ name: 'Workspaces do Kestrova', extensions: ['kestrova'] }] },
    ]);
  });

  it('a cancelled dialog does nothing', async () => {
    await show();
    await click('Importar');
    expect(bridge.fake.commands()).toEqual(['workspaces_history']);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ['import', 'Importar', 'workspaces_import', 'O arquivo está corrompido ou foi alterado.'],
    ['restore', 'Restaurar', 'workspaces_history_read', 'Cópia não encontrada.'],
  ])("a failed %s shows the back end's sentence unchanged", async (_name, label, command, sentence) => {
    answers[command] = async () => Promise.reject(sentence);
    bridge.fake.dialogAnswer = async () => '/tmp/x.kestrova';
    await show();
    await act(async () => button(label)!.click());
    await vi.waitFor(() => expect(toasts()).toEqual([{ kind: 'error', text: sentence }]));
  });

  it.each([
    {
      name: 'export',
      label: 'Exportar',
      command: 'workspaces_export',
      answer: { warning: 'O arquivo foi salvo sem as senhas e os tokens destes cards: "Pedidos".' },
      added: ['w1'],
    },
    {
      name: 'import',
      label: 'Importar',
      command: 'workspaces_import',
      answer: {
        workspaces: [{ id: 'old-workspace', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }],
        warning: 'O arquivo foi salvo sem as senhas e os tokens destes cards: "Pedidos".',
      },
      added: ['w1', 'Loja'],
    },
  ])('an $name whose file lacks some cards\' secrets names them in its notice', async ({ label, command, answer, added }) => {
    answers[command] = async () => answer;
    bridge.fake.dialogAnswer = async () => '/tmp/x.kestrova';
    await show();
    await act(async () => button(label)!.click());
    await vi.waitFor(() => expect(toasts()).toEqual([{ kind: 'warning', text: answer.warning }]));
    expect(store.getState().workspaces.map((workspace) => workspace.name)).toEqual(added);
  });

  it('a restored copy joins the open workspaces', async () => {
    answers.workspaces_history_read = async () => ({
      state: { version: 1, global: '', workspaces: [{ id: 'old-workspace', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [] }] },
    });
    await show();
    await act(async () => button('Restaurar')!.click());
    expect(store.getState().workspaces.map((workspace) => workspace.name)).toEqual(['w1', 'w1 (restaurado)']);
    expect(bridge.fake.calls.at(-1)).toEqual({ cmd: 'workspaces_history_read', args: { id: '1700000000000' } });
  });
});
