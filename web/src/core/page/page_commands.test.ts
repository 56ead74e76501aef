import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstanceData } from '../model/types';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { commandTable, pageCommandAvailable, runPageCommand, runReportedCommand, shortcutCommand } = await import('./page_commands');
const { oneWorkspaceStore, storedData } = await import('../testing/one_workspace_store');
const { testPage } = await import('../testing/test_page');

const shell = (name: string): InstanceData => ({ name, tool: 'shell', role: 'Livre', instructions: '', cwd: '/w' });
// Workspace w1 holds i1 and is on screen; w2 holds i2.
function page() {
  const store = oneWorkspaceStore([], { i1: shell('Dev') });
  const { workspaces } = store.getState();
  store.setState({
    active: 'w1',
    workspaces: [...workspaces, { id: 'w2', name: 'w2', cwd: '', instructions: '', nodes: [{ ...workspaces[0].nodes[0], id: 'i2' }], edges: [] }],
  });
  return testPage(store);
}

const keys = { focusOwnsClipboard: false, dialogOpen: false, textSelected: false, selectedInstance: 'i1', canvasFocused: true };

describe('the command table', () => {
  it('refuses a name registered twice', () => {
    expect(() => commandTable([{ name: 'a' }, { name: 'b' }, { name: 'a' }])).toThrow('O comando a está registrado duas vezes.');
  });

  it.each([
    ['Escape', 'close-overlays'],
    ['Mod+K', 'open-search'],
    ['Mod+C', 'copy-selected-instance'],
    ['Mod+V', 'paste-instance'],
    ['Mod+X', undefined],
  ])('%s runs %s', (shortcut, name) => {
    expect(shortcutCommand(shortcut)).toBe(name);
  });
});

describe('window keys', () => {
  it('Escape closes the menu, the catalogue, the instance list, the dialog, the settings, the side panels and the assistant', () => {
    const context = page();
    context.store.setState({
      menu: { workspaceId: 'w1', x: 0, y: 0 },
      catalogueOpen: true,
      navigatorOpen: true,
      modal: { kind: 'workspace' },
      settingsOpen: true,
      selectedLink: 'l1',
      selectedCard: { list: 'browsers', id: 'b1' },
      memoryPanelOpen: true,
      assistantOpen: true,
    });
    runPageCommand(context, 'close-overlays', keys);
    expect(context.store.getState()).toMatchObject({
      menu: null,
      catalogueOpen: false,
      navigatorOpen: false,
      modal: null,
      settingsOpen: false,
      selectedLink: null,
      selectedCard: null,
      memoryPanelOpen: false,
      assistantOpen: false,
    });
  });

  it.each([
    { name: 'from the canvas', at: {}, modal: null, opens: true },
    { name: 'not from a field, a terminal or a conversation', at: { focusOwnsClipboard: true }, modal: null, opens: false },
    { name: 'not over a modal dialog of the page', at: { dialogOpen: true }, modal: null, opens: false },
    { name: 'not while the instance dialog is open', at: {}, modal: { kind: 'workspace' } as const, opens: false },
  ])('Ctrl+K opens the search $name', ({ at, modal, opens }) => {
    const context = page();
    context.store.setState({ modal });
    runPageCommand(context, 'open-search', { ...keys, ...at });
    expect(context.store.getState().searchOpen).toBe(opens);
  });

  it.each([
    { name: 'the selected instance', at: {}, available: true },
    { name: 'nothing while a field holds the focus', at: { focusOwnsClipboard: true }, available: false },
    { name: 'nothing while text is selected', at: { textSelected: true }, available: false },
    { name: 'nothing without a selected instance', at: { selectedInstance: null }, available: false },
    { name: 'nothing for an instance no workspace holds', at: { selectedInstance: 'gone' }, available: false },
  ])('Ctrl+C copies $name', ({ at, available }) => {
    const context = page();
    expect(pageCommandAvailable(context, 'copy-selected-instance', { ...keys, ...at })).toBe(available);
  });

  it.each([
    { name: 'on the canvas after a copy', copied: true, at: {}, available: true },
    { name: 'nothing before a copy', copied: false, at: {}, available: false },
    { name: 'nothing away from the canvas', copied: true, at: { canvasFocused: false }, available: false },
    { name: 'nothing while a field holds the focus', copied: true, at: { focusOwnsClipboard: true }, available: false },
  ])('Ctrl+V pastes $name', async ({ copied, at, available }) => {
    // The copied instance is kept for the whole run: each case starts without one.
    vi.resetModules();
    const commands = await import('./page_commands');
    const context = page();
    if (copied) commands.runPageCommand(context, 'copy-selected-instance', keys);
    expect(commands.pageCommandAvailable(context, 'paste-instance', { ...keys, ...at })).toBe(available);
  });

  it('Ctrl+C then Ctrl+V puts a copy beside the original', () => {
    const context = page();
    runPageCommand(context, 'copy-selected-instance', keys);
    expect(shownToasts(context.store.getState())).toEqual([{ kind: 'info', text: 'Terminal copiado. Pressione Ctrl+V aqui ou em outro workspace.' }]);
    runPageCommand(context, 'paste-instance', keys);
    expect(context.store.getState().workspaces[0].nodes.map((node) => node.data.name)).toEqual(['Dev', 'Dev 2']);
  });
});

describe('instance commands', () => {
  beforeEach(() => bridge.fake.reset());

  it.each([
    { name: 'an instance on screen opens its dialog', instanceId: 'i1', modal: { kind: 'instance', workspaceId: 'w1', instanceId: 'i1' } },
    { name: 'an instance of another workspace is left alone', instanceId: 'i2', modal: null },
  ])('editing: $name', ({ instanceId, modal }) => {
    const context = page();
    runPageCommand(context, 'edit-instance', { instanceId });
    expect(context.store.getState().modal).toEqual(modal);
  });

  it('copying names where to paste', () => {
    const context = page();
    runPageCommand(context, 'copy-instance', { instanceId: 'i2' });
    expect(shownToasts(context.store.getState())).toEqual([
      { kind: 'info', text: 'Terminal copiado. Abra o workspace de destino e pressione Ctrl+V no canvas.' },
    ]);
  });

  it('switching the mode flips the stored flag', () => {
    const context = page();
    runPageCommand(context, 'toggle-coordinated', { instanceId: 'i1' });
    expect(storedData(context.store.getState(), 'i1')?.coordinated).toBe(true);
    runPageCommand(context, 'toggle-coordinated', { instanceId: 'i1' });
    expect(storedData(context.store.getState(), 'i1')?.coordinated).toBe(false);
  });

  describe('copying the selection', () => {
    it('writes the selected text', async () => {
      const context = page();
      await runPageCommand(context, 'copy-selection', { instanceId: 'i1', selection: () => 'npm test' });
      expect(context.copied).toEqual(['npm test']);
    });

    it('asks for a selection when there is none', () => {
      expect(() => runPageCommand(page(), 'copy-selection', { instanceId: 'i1', selection: () => '' })).toThrow(
        'Selecione o texto que deseja copiar.',
      );
    });

    it('says so when the clipboard refuses', async () => {
      const context = { ...page(), clipboard: { writeText: () => Promise.reject(new Error('denied')) } };
      await expect(runPageCommand(context, 'copy-selection', { instanceId: 'i1', selection: () => 'x' })).rejects.toThrow(
        'Não foi possível copiar a seleção.',
      );
    });
  });

  describe('from a button, a failure shows as a toast', () => {
    it.each([
      { name: 'thrown at once', clipboard: undefined, text: 'Selecione o texto que deseja copiar.', selection: '' },
      { name: 'when the clipboard refuses', clipboard: () => Promise.reject(new Error('denied')), text: 'Não foi possível copiar a seleção.', selection: 'x' },
    ])('$name', async ({ clipboard, text, selection }) => {
      const base = page();
      const context = clipboard ? { ...base, clipboard: { writeText: clipboard } } : base;
      runReportedCommand(context, 'copy-selection', { instanceId: 'i1', selection: () => selection });
      await vi.waitFor(() => expect(shownToasts(context.store.getState())).toEqual([{ kind: 'error', text }]));
    });
  });

  it.each([
    ['open-session', 'open'],
    ['stop-session', 'stop'],
  ] as const)('%s reaches the session the node registered', (name, method) => {
    const context = page();
    const handle = { open: vi.fn(async () => {}), stop: vi.fn(async () => {}), insertPrompt: vi.fn(async () => true) };
    const unregister = context.sessions.register('i1', handle);
    runPageCommand(context, name, { instanceId: 'i1' });
    unregister();
    runPageCommand(context, name, { instanceId: 'i1' });
    expect(handle[method]).toHaveBeenCalledTimes(1);
  });
});
