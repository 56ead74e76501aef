// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CodeCard, FolderCard, Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { FolderPanel } = await import('./folders/FolderPanel');
const { CodePanel } = await import('./codes/CodePanel');
const { PageProvider } = await import('../app_context');
const { createAppStore } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { platformSet } = await import('../../core/platform');

platformSet('linux');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base = { position: { x: 0, y: 0 }, links: [] };
const folder = (id: string, path = ''): FolderCard => ({ ...base, id, path, description: '' });
const code = (id: string, path = ''): CodeCard => ({ ...base, id, path, name: '', description: '' });

describe('the folder and code panels', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;

  beforeEach(() => bridge.fake.reset());

  // The panel of one card of the store's only workspace, drawn again on every change.
  async function show(kind: 'folders' | 'codes', cards: (FolderCard | CodeCard)[], id = cards[0].id) {
    const workspace: Workspace = { id: 'w1', name: 'w1', cwd: '/src', instructions: '', nodes: [], edges: [], [kind]: cards };
    store = createAppStore({ version: 1, global: '', workspaces: [workspace] });
    await showCard(kind, id);
    store.subscribe(() => void showCard(kind, id));
  }
  async function showCard(kind: 'folders' | 'codes', id: string) {
    const workspace = store.getState().workspaces[0];
    const card = (workspace[kind] as (FolderCard | CodeCard)[]).find((entry) => entry.id === id)!;
    const panel = kind === 'folders' ? createElement(FolderPanel, { workspace, card: card as FolderCard }) : createElement(CodePanel, { workspace, card: card as CodeCard });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, panel)));
  }
  const field = (label: string) => view.host.querySelector<HTMLInputElement | HTMLTextAreaElement>(`[aria-label="${label}"]`)!;
  const labelled = (text: string) => [...view.host.querySelectorAll('label')].find((label) => label.querySelector('span')?.textContent === text)!.querySelector('input')!;
  const button = (text: string) => [...view.host.querySelectorAll('button')].find((entry) => entry.textContent === text)!;
  const type = (element: HTMLInputElement | HTMLTextAreaElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const blur = (element: HTMLElement) => act(async () => void element.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
  const stored = (kind: 'folders' | 'codes') => store.getState().workspaces[0][kind]![0];

  it('stores a folder path trimmed and its description as typed', async () => {
    await show('folders', [folder('f1')]);
    expect(button('Abrir no gerenciador de arquivos').disabled).toBe(true);
    expect(field('Caminho do arquivo ou pasta').placeholder).toBe('/home/voce/Docs/cliente-x');
    await type(field('Caminho do arquivo ou pasta'), '  /docs/cliente  ');
    await blur(field('Caminho do arquivo ou pasta'));
    await type(field('Descrição'), ' manuais ');
    expect(stored('folders')).toMatchObject({ path: '/docs/cliente', description: ' manuais ' });
    expect(button('Abrir no gerenciador de arquivos').disabled).toBe(false);
  });

  it('opens a code card full screen only with a folder', async () => {
    await show('codes', [code('c1'), code('c2', '/src/loja')]);
    expect(button('Abrir em tela cheia').disabled).toBe(true);
    await show('codes', [code('c1'), code('c2', '/src/loja')], 'c2');
    await act(async () => button('Abrir em tela cheia').click());
    expect(store.getState().codeTarget).toMatchObject({ workspaceId: 'w1', card: 'c2', path: '', line: 0 });
  });

  it.each(['folders', 'codes'] as const)('the %s panel of another card drops what was typed and not stored', async (kind) => {
    const cards = kind === 'folders' ? [folder('a'), folder('b')] : [code('a'), code('b')];
    const input = () => (kind === 'folders' ? field('Caminho do arquivo ou pasta') : labelled('Nome'));
    await show(kind, cards, 'a');
    await type(input(), 'rascunho');
    await showCard(kind, 'b');
    expect(input().value).toBe('');
    expect(store.getState().workspaces[0][kind]!.map((card) => ('path' in card && kind === 'folders' ? card.path : (card as CodeCard).name))).toEqual(['', '']);
  });
});
