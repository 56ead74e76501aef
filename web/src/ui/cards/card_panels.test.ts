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
const { changeCard } = await import('../../core/actions/card_actions');
const { platformSet } = await import('../../core/platform');

platformSet('linux');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base = { position: { x: 0, y: 0 }, links: [] };
const folder = (id: string, path = ''): FolderCard => ({ ...base, id, path, description: '' });
const code = (id: string, path = ''): CodeCard => ({ ...base, id, path, name: '', description: '' });

describe('the folder and code panels', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  let page: ReturnType<typeof testPage>;
  // The card whose panel is drawn.
  let shown = '';

  beforeEach(() => bridge.fake.reset());

  // The panel of one card of the store's only workspace, drawn again on every change.
  async function show(kind: 'folders' | 'codes', cards: (FolderCard | CodeCard)[], id = cards[0].id) {
    const workspace: Workspace = { id: 'w1', name: 'w1', cwd: '/src', instructions: '', nodes: [], edges: [], [kind]: cards };
    store = createAppStore({ version: 1, global: '', workspaces: [workspace] });
    page = testPage(store);
    await showCard(kind, id);
    store.subscribe(() => void showCard(kind, shown));
  }
  async function showCard(kind: 'folders' | 'codes', id: string) {
    shown = id;
    const workspace = store.getState().workspaces[0];
    const card = (workspace[kind] as (FolderCard | CodeCard)[]).find((entry) => entry.id === id)!;
    // As the canvas draws it: each card's panel is its own.
    const panel =
      kind === 'folders'
        ? createElement(FolderPanel, { key: id, workspace, card: card as FolderCard })
        : createElement(CodePanel, { key: id, workspace, card: card as CodeCard });
    await act(async () => view.root.render(createElement(PageProvider, { page }, panel)));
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
    await blur(field('Descrição'));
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

  // Another page's save, as the page takes it.
  const changedElsewhere = (patch: Partial<CodeCard>) =>
    act(async () => changeCard(store, 'w1', 'codes', 'c1', patch));

  it('a field shows each change the page takes from another page, typed in or not, and the next key goes on from it', async () => {
    await show('codes', [{ ...code('c1'), name: 'loja', description: 'Front-end' }]);
    await changedElsewhere({ name: 'loja-web' });
    expect(labelled('Nome').value).toBe('loja-web');
    await type(labelled('Nome'), 'loja-web2');
    await blur(labelled('Nome'));
    expect(stored('codes').name).toBe('loja-web2');
    await changedElsewhere({ name: 'loja-web2-app', description: 'Front-end novo' });
    expect([labelled('Nome').value, field('Descrição').value]).toEqual(['loja-web2-app', 'Front-end novo']);
    await type(labelled('Nome'), 'loja-web2-app3');
    await blur(labelled('Nome'));
    expect(stored('codes')).toMatchObject({ name: 'loja-web2-app3', description: 'Front-end novo' });
    expect(page.replaced).toEqual([]);
  });

  it('a field typed in and left as it showed writes nothing over another page’s change', async () => {
    await show('codes', [{ ...code('c1'), name: 'loja' }]);
    await type(labelled('Nome'), 'loja ');
    await changedElsewhere({ name: 'loja-app' });
    await blur(labelled('Nome'));
    expect(stored('codes').name).toBe('loja-app');
    expect(labelled('Nome').value).toBe('loja-app');
  });

  it.each(['folders', 'codes'] as const)('the %s panel of another card shows its own value; what was typed goes to the card it was typed in', async (kind) => {
    const cards = kind === 'folders' ? [folder('a'), folder('b')] : [code('a'), code('b')];
    const input = () => (kind === 'folders' ? field('Caminho do arquivo ou pasta') : labelled('Nome'));
    await show(kind, cards, 'a');
    await type(input(), 'rascunho');
    await showCard(kind, 'b');
    expect(input().value).toBe('');
    expect(store.getState().workspaces[0][kind]!.map((card) => ('path' in card && kind === 'folders' ? card.path : (card as CodeCard).name))).toEqual(['rascunho', '']);
  });
});
