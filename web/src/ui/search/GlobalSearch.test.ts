import { act, createElement } from 'react';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { GlobalSearch, showHit } = await import('./GlobalSearch');
const { registerCardKind } = await import('../cards/card_registry');
const { PageProvider } = await import('../app_context');
const { createAppStore } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { testCardKind } = await import('../testing/test_card_kind');
const { testBoard, testCard } = await import('../../core/testing/board_fixture');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const unregister = registerCardKind(testCardKind('notes', { search: 'note' }));
afterAll(unregister);

const instance = (id: string, name: string) => ({ id, type: 'terminal' as const, dragHandle: '.terminal-drag' as const, position: { x: 0, y: 0 }, data: { name, tool: 'shell', role: 'Livre', instructions: '', cwd: '' } });
const note = (id: string, title: string, body: string) => ({ id, position: { x: 0, y: 0 }, links: [], title, body });
const workspaces: Workspace[] = [
  { id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [instance('i1', 'Deploy API')], edges: [] },
  { id: 'w2', name: 'Blog', cwd: '', instructions: '', nodes: [instance('i2', 'Revisor')], edges: [], notes: [note('n1', 'Ideias', 'deploy de sexta')] },
];

describe('GlobalSearch', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;

  beforeEach(async () => {
    bridge.fake.reset();
    store = createAppStore({ version: 1, global: '', workspaces, active: 'w1' });
    store.setState({ searchOpen: true, settingsOpen: true, navigatorOpen: true, boardOpen: true, selectedLink: 'l1', selectedCard: { list: 'notes', id: 'n1' } });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(GlobalSearch))));
  });

  const input = () => view.host.querySelector<HTMLInputElement>('[role="combobox"]')!;
  const type = (text: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input(), text);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });
  const key = (name: string) => act(async () => input().dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true })));
  const selected = () => view.host.querySelector('[role="option"][aria-selected="true"] strong')?.textContent;
  const empty = () => view.host.querySelector('.search-empty')?.textContent;

  it('says what to do, then that nothing was found', async () => {
    expect(empty()).toBe('Digite para buscar em todos os workspaces.');
    expect(document.activeElement).toBe(input());
    await type('zzz');
    expect(empty()).toBe('Nada encontrado.');
  });

  it('groups the hits and moves the selection with the arrows, wrapping at both ends', async () => {
    await type('deploy');
    expect([...view.host.querySelectorAll('.search-group .eyebrow')].map((heading) => heading.textContent)).toEqual(['Instâncias', 'Notas']);
    expect(selected()).toBe('Deploy API');
    await key('ArrowUp');
    expect(selected()).toBe('Ideias');
    await key('ArrowDown');
    expect(selected()).toBe('Deploy API');
    await key('ArrowDown');
    await type('deplo');
    expect(selected()).toBe('Deploy API');
  });

  it('Enter shows the note on its workspace’s canvas and closes what lay over it', async () => {
    await type('sexta');
    await key('Enter');
    expect(store.getState()).toMatchObject({
      searchOpen: false,
      settingsOpen: false,
      navigatorOpen: false,
      boardOpen: false,
      active: 'w2',
      selectedLink: null,
      selectedCard: null,
      focusRequest: { id: 'note:n1', soft: false },
    });
  });

  it('a board card opens on the board screen of its workspace', async () => {
    await act(async () => {
      store.setState({ boardOpen: false });
      showHit(store, { kind: 'card', workspace: 'w2', id: 'k1', title: 'Migrar', detail: '' });
    });
    expect(store.getState()).toMatchObject({ searchOpen: false, settingsOpen: false, navigatorOpen: false, active: 'w2', boardOpen: true, boardCard: 'k1' });
  });

  describe('board cards', () => {
    type Answers = Record<string, ReturnType<typeof bridge.deferred>>;
    const answers = (): Answers => ({ w1: bridge.deferred(), w2: bridge.deferred() });
    // Opens the dialog anew, each workspace's board read answered by `pending`.
    const reopen = async (pending: Answers) => {
      await act(async () => store.setState({ searchOpen: false }));
      bridge.fake.answer = ({ args }) => pending[args.workspace as string].promise;
      await act(async () => store.setState({ searchOpen: true }));
    };
    const settle = (work: () => void) => act(async () => work());
    const titles = () => [...view.host.querySelectorAll('[role="option"] strong')].map((title) => title.textContent);
    const board = testBoard({ todo: [] });
    board.cards.push(testCard('k1', 'todo', { title: 'Migração do banco', comments: [{ id: 'c', author: { agent: '', name: '' }, text: 'índice de sexta', at: 0 }] }));

    it('reads every board at once as it opens and uses them once all have answered, a failed one left out', async () => {
      bridge.fake.reset();
      const pending = answers();
      await reopen(pending);
      expect(bridge.fake.calls).toEqual([
        { cmd: 'board_find', args: { workspace: 'w1' } },
        { cmd: 'board_find', args: { workspace: 'w2' } },
      ]);
      await type('migracao indice');
      await settle(() => pending.w1.resolve(board));
      expect(empty()).toBe('Nada encontrado.');
      await settle(() => pending.w2.reject(new Error('Sem conexão.')));
      expect(titles()).toEqual(['Migração do banco']);
      expect(view.host.querySelector('[role="group"]')?.getAttribute('aria-label')).toBe('Cards do quadro');
      expect(view.host.querySelector('[role="option"] .muted')?.textContent).toBe('Loja · todo');
      await type('revisor');
      expect(titles()).toEqual(['Revisor']);
    });

    it('drops the boards that answer after the dialog closed', async () => {
      const first = answers();
      await reopen(first);
      const second = answers();
      await reopen(second);
      await settle(() => {
        first.w1.resolve(board);
        first.w2.resolve(null);
      });
      await type('migracao');
      expect(empty()).toBe('Nada encontrado.');
      await settle(() => {
        second.w1.resolve(null);
        second.w2.resolve(board);
      });
      expect(titles()).toEqual(['Migração do banco']);
      expect(view.host.querySelector('[role="option"] .muted')?.textContent).toBe('Blog · todo');
    });
  });

  it('Escape closes it and no other overlay', async () => {
    const other = vi.fn();
    window.addEventListener('keydown', other);
    await key('Escape');
    window.removeEventListener('keydown', other);
    expect(store.getState()).toMatchObject({ searchOpen: false, settingsOpen: true });
    expect(other).not.toHaveBeenCalled();
  });
});
