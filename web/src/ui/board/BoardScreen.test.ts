import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Board } from '../../core/board/types';
import type { InstanceNode, Workspace } from '../../core/model/types';
import { testBoard, testCard } from '../../core/testing/board_fixture';
import { shownToasts } from '../../core/testing/shown_toasts';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { BoardView } = await import('./BoardScreen');
const { PageProvider } = await import('../app_context');
const { createAppStore } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { AUTOSAVE_DELAY_MS } = await import('../../core/state/persistence');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const agent = (id: string, name: string): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 0, y: 0 },
  data: { name, tool: 'claude', role: 'Livre', instructions: '', cwd: '' },
});
const workspace = (id: string, extra: Partial<Workspace> = {}): Workspace => ({ id, name: id, cwd: '', instructions: '', nodes: [], edges: [], ...extra });

describe('BoardView', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  // The board each workspace's board_get and board_update answer with.
  let boards: Record<string, Board>;

  const render = async (workspaces: Workspace[]) => {
    store = createAppStore({ version: 1, global: '', workspaces, active: workspaces[0].id });
    store.setState({ boardOpen: true });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(BoardView))));
  };
  const button = (scope: ParentNode, label: string) => scope.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!;
  const column = (name: string) => view.host.querySelector<HTMLElement>(`section.board-column[aria-label="${name}"]`)!;
  const click = (element: HTMLElement) => act(async () => element.click());
  const updates = () => bridge.fake.calls.filter((call) => call.cmd === 'board_update').map((call) => call.args.action);

  beforeEach(() => {
    bridge.fake.reset();
    boards = {};
    bridge.fake.answer = async ({ args }) => boards[args.workspace as string];
  });

  it('shows the board read for the workspace and follows its events, not another workspace’s', async () => {
    boards.w1 = testBoard({ todo: ['a'], done: [] });
    await render([workspace('w1')]);
    expect(column('todo').querySelectorAll('.board-card')).toHaveLength(1);
    await act(async () => bridge.fake.emit('kestrova-board', { workspace: 'w2', board: testBoard({ other: [] }) }));
    expect(column('todo')).not.toBeNull();
    await act(async () => bridge.fake.emit('kestrova-board', { workspace: 'w1', board: testBoard({ todo: ['a', 'b'] }) }));
    expect(column('todo').querySelectorAll('.board-card')).toHaveLength(2);
  });

  it('shows a failed load in place of the board', async () => {
    bridge.fake.answer = () => Promise.reject('Sem conexão.');
    await render([workspace('w1')]);
    expect(view.host.querySelector('.board-error')?.textContent).toBe('Não foi possível abrir o quadro: Sem conexão.');
  });

  it('deletes an empty column at once, without a destination', async () => {
    boards.w1 = testBoard({ todo: ['a'], done: [] });
    await render([workspace('w1')]);
    await click(button(column('done'), 'Apagar coluna'));
    expect(updates()).toEqual([{ type: 'deleteColumn', column: 'done' }]);
  });

  it('asks where the cards of a column go, and sends the chosen column', async () => {
    boards.w1 = testBoard({ todo: ['a', 'b'], doing: [], done: [] });
    await render([workspace('w1')]);
    await click(button(column('todo'), 'Apagar coluna'));
    const dialog = view.host.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(dialog.textContent).toContain('Ela tem 2 card(s). Escolha para qual coluna eles vão.');
    expect(document.activeElement?.textContent).toBe('Cancelar');
    const picker = dialog.querySelector<HTMLButtonElement>('button[aria-label="Coluna de destino"]')!;
    expect(picker.textContent).toBe('doing');
    await click(picker);
    await click(dialog.querySelectorAll<HTMLElement>('[role="option"]')[1]);
    await click([...dialog.querySelectorAll('button')].find((entry) => entry.textContent === 'Apagar e mover cards')!);
    expect(updates()).toEqual([{ type: 'deleteColumn', column: 'todo', destination: 'done' }]);
  });

  it('keeps the only column: its delete button is disabled', async () => {
    boards.w1 = testBoard({ todo: [] });
    await render([workspace('w1')]);
    expect(button(column('todo'), 'Apagar coluna').disabled).toBe(true);
    expect(button(column('todo'), 'Apagar coluna').title).toBe('O quadro precisa de pelo menos uma coluna');
  });

  it('turning an agent’s access off also takes it out of the record list', async () => {
    boards.w1 = testBoard({ todo: [] });
    await render([workspace('w1', { nodes: [agent('i1', 'Ana')], board: { links: ['i1'], record: ['i1'] } })]);
    await click([...view.host.querySelectorAll('button')].find((entry) => entry.textContent?.startsWith('Acesso dos agentes'))!);
    expect(view.host.querySelector('.board-access-menu')?.textContent).toContain('1 de 1 com acesso');
    await click(view.host.querySelector<HTMLInputElement>('input[aria-label="Acesso de Ana"]')!);
    expect(store.getState().workspaces[0].board).toEqual({ links: [], record: [] });
  });

  it('opens the card asked for by the search; a removed assignee shows as such, without an avatar', async () => {
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { title: 'Migrar', assignee: 'gone' }));
    boards.w1 = board;
    await render([workspace('w1', { nodes: [agent('i1', 'Ana')] })]);
    expect(view.host.querySelector('.board-card [role="img"]')).toBeNull();
    await act(async () => store.setState({ boardCard: 'k1' }));
    const dialog = view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Card do quadro"]')!;
    expect(store.getState().boardCard).toBeNull();
    expect(dialog.querySelector('button[aria-label="Responsável"]')?.textContent).toBe('Instância removida');
  });

  it('the dialog of a card another page deleted closes saying so; one this page deleted closes without a word', async () => {
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { title: 'Migrar' }), testCard('k2', 'todo', { title: 'Publicar' }));
    boards.w1 = board;
    await render([workspace('w1')]);
    const dialog = () => view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Card do quadro"]');
    await click(view.host.querySelectorAll<HTMLElement>('.board-card')[0]);
    const description = dialog()!.querySelector<HTMLTextAreaElement>('textarea')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(description, 'Meia descri');
      description.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const withoutMigrar = { ...board, cards: board.cards.filter((card) => card.id !== 'k1') };
    await act(async () => bridge.fake.emit('kestrova-board', { workspace: 'w1', board: withoutMigrar }));
    expect(dialog()).toBeNull();
    expect(shownToasts(store.getState())).toEqual([
      { kind: 'warning', text: 'Outra página apagou o card “Migrar” do quadro; o diálogo aberto nele foi fechado sem salvar.' },
    ]);

    boards.w1 = { ...withoutMigrar, cards: [] };
    await click(view.host.querySelector<HTMLElement>('.board-card')!);
    const remove = () => [...dialog()!.querySelectorAll('button')].find((entry) => entry.textContent === 'Apagar card')!;
    await click(remove());
    await click(remove());
    expect(dialog()).toBeNull();
    expect(shownToasts(store.getState())).toHaveLength(1);
  });

  it('reads the board again on a new connection: a card deleted while the page was away goes, its dialog saying so; a newer event outlasts the read', async () => {
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { title: 'Migrar' }), testCard('k2', 'todo', { title: 'Publicar' }));
    boards.w1 = board;
    await render([workspace('w1')]);
    const titles = () => [...view.host.querySelectorAll('.board-card-title')].map((title) => title.textContent);
    await click(view.host.querySelectorAll<HTMLElement>('.board-card')[0]);
    // Deleted by another page while this one's connection was down: its event never came.
    const withoutMigrar = { ...board, cards: board.cards.filter((card) => card.id !== 'k1') };
    boards.w1 = withoutMigrar;
    await act(async () => bridge.fake.reconnect());
    expect(view.host.querySelector('[role="dialog"][aria-label="Card do quadro"]')).toBeNull();
    expect(titles()).toEqual(['Publicar']);
    expect(shownToasts(store.getState())).toEqual([
      { kind: 'warning', text: 'Outra página apagou o card “Migrar” do quadro; o diálogo aberto nele foi fechado sem salvar.' },
    ]);

    const late = bridge.deferred<Board>();
    bridge.fake.answer = () => late.promise;
    await act(async () => bridge.fake.reconnect());
    const added = { ...withoutMigrar, cards: [...withoutMigrar.cards, testCard('k3', 'todo', { title: 'Medir' })] };
    await act(async () => bridge.fake.emit('kestrova-board', { workspace: 'w1', board: added }));
    await act(async () => late.resolve(withoutMigrar));
    expect(titles()).toEqual(['Publicar', 'Medir']);
  });

  it.each([
    { name: 'an earlier edit stored meanwhile leaves it as typed and tells nobody; leaving the field sends it over that edit', later: false },
    { name: 'a later edit stored meanwhile replaces it at once, and the page says so once', later: true },
  ])('a description being typed: $name', async ({ later }) => {
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { title: 'Migrar', description: 'Antes' }));
    boards.w1 = board;
    await render([workspace('w1')]);
    await click(view.host.querySelector<HTMLElement>('.board-card')!);
    const dialog = view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Card do quadro"]')!;
    const description = dialog.querySelector<HTMLTextAreaElement>('textarea')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(description, 'Antes e depois');
      description.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const at = later ? Date.now() + 60_000 : 1;
    const changed = { ...board, cards: board.cards.map((card) => ({ ...card, description: 'De outra página', edited: { description: at } })) };
    await act(async () => bridge.fake.emit('kestrova-board', { workspace: 'w1', board: changed }));
    expect(dialog.querySelector('[role="status"]')).toBeNull();
    const told = 'Outra página mudou a descrição de “Migrar” depois de você; ficou a mudança feita lá.';
    if (later) {
      expect(description.value).toBe('De outra página');
      expect(shownToasts(store.getState())).toEqual([{ kind: 'warning', text: told }]);
      await act(async () => void description.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
      expect(updates()).toEqual([]);
      expect(shownToasts(store.getState())).toHaveLength(1);
      return;
    }
    expect(description.value).toBe('Antes e depois');
    boards.w1 = { ...changed, cards: changed.cards.map((card) => ({ ...card, description: 'Antes e depois' })) };
    await act(async () => void description.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(updates()).toEqual([
      { type: 'updateCard', card: 'k1', patch: { description: 'Antes e depois' }, at: expect.any(Number), seen: { description: 'Antes' } },
    ]);
    expect(description.value).toBe('Antes e depois');
    expect(shownToasts(store.getState())).toEqual([]);
  });

  it('a description typed and left focused reaches the board after a pause in typing, and goes on showing what is typed', async () => {
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { title: 'Migrar', description: '' }));
    boards.w1 = board;
    await render([workspace('w1')]);
    await click(view.host.querySelector<HTMLElement>('.board-card')!);
    const dialog = view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Card do quadro"]')!;
    const description = dialog.querySelector<HTMLTextAreaElement>('textarea')!;
    vi.useFakeTimers();
    try {
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(description, 'Criar índices ');
        description.dispatchEvent(new Event('input', { bubbles: true }));
      });
      boards.w1 = { ...board, cards: board.cards.map((card) => ({ ...card, description: 'Criar índices' })) };
      await act(async () => void vi.advanceTimersByTime(AUTOSAVE_DELAY_MS));
    } finally {
      vi.useRealTimers();
    }
    await vi.waitFor(() =>
      expect(updates()).toEqual([{ type: 'updateCard', card: 'k1', patch: { description: 'Criar índices' }, at: expect.any(Number), seen: { description: '' } }]),
    );
    expect(description.value).toBe('Criar índices ');
    expect(dialog.querySelector('[role="status"]')).toBeNull();
  });

  it('a comment opened by an outcome marker shows without it', async () => {
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { comments: [{ id: 'm1', author: { agent: 'i1', name: 'Ana' }, text: 'KESTROVA_DONE\n**Pronto**', at: 0 }] }));
    boards.w1 = board;
    await render([workspace('w1')]);
    await click(view.host.querySelector<HTMLElement>('.board-card')!);
    // The Markdown renderer loads on demand; the plain text stands until then.
    await vi.waitFor(() => expect(view.host.querySelector('.board-comment .markdown')!.innerHTML).toBe('<p><strong>Pronto</strong></p>'), {
      timeout: 30_000,
    });
  });
});
