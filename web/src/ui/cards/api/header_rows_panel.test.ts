// @vitest-environment happy-dom
// A header's name or value typed on the API card's panel belongs to its row:
// another page's change to the list while it is typed moves the row, never the text.
import { act, createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiHeader } from '../../../core/api/api_card_model';
import type { ApiCard, Workspace } from '../../../core/model/types';
import { useTestRoot } from '../../testing/test_root';

const bridge = await vi.hoisted(() => import('../../../core/testing/fake_bridge'));
vi.mock('../../../core/commands/bridge', () => bridge);

const { ApiPanel } = await import('./ApiPanel');
const { PageProvider } = await import('../../app_context');
const { createAppStore } = await import('../../../core/state/app_store');
const { testPage } = await import('../../../core/testing/test_page');
const { AUTOSAVE_DELAY_MS } = await import('../../../core/state/persistence');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const row = (id: string, key: string, value: string): ApiHeader => ({ id, key, value, enabled: true });
const rows = [row('d', 'X-Debug', '1'), row('a', 'Authorization', 'Bearer old'), row('t', 'X-Trace', 'on')];

describe('the header rows of the API panel', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  let page: ReturnType<typeof testPage>;
  let unsubscribe = () => {};

  beforeEach(async () => {
    bridge.fake.reset();
    const card = { id: 'a1', position: { x: 0, y: 0 }, links: [], name: 'Pedidos', baseUrl: '', description: '', headers: rows, auth: { kind: 'none', token: '', user: '', password: '', header: '' }, write: false, production: false, requests: [] } as unknown as ApiCard;
    store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], apis: [card] } as Workspace] });
    page = testPage(store);
    await act(async () => draw());
    // Drawn again within the act that changed the store.
    unsubscribe = store.subscribe(draw);
  });
  afterEach(() => unsubscribe());
  function draw() {
    const workspace = store.getState().workspaces[0];
    view.root.render(createElement(PageProvider, { page }, createElement(ApiPanel, { workspace, card: workspace.apis![0] })));
  }
  const stored = () => (store.getState().workspaces[0].apis![0].headers as ApiHeader[]).map(({ key, value }) => `${key}: ${value}`);
  const input = (label: string) => view.host.querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;
  const type = (element: HTMLInputElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value')!.set!.call(element, value);
      element.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const leave = (element: HTMLElement) => act(async () => void element.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
  // Another page's change, as the page takes it.
  const elsewhere = (change: (headers: ApiHeader[]) => ApiHeader[]) =>
    act(async () => {
      const [workspace] = store.getState().workspaces;
      const [card] = workspace.apis!;
      store.setState({ workspaces: [{ ...workspace, apis: [{ ...card, headers: change(card.headers as ApiHeader[]) }] }] });
    });

  it.each([
    {
      name: 'a row removed above',
      change: (headers: ApiHeader[]) => headers.filter((header) => header.id !== 'd'),
      after: ['Authorization: Bearer NEW-SECRET', 'X-Trace: on'],
    },
    {
      name: 'a row removed below',
      change: (headers: ApiHeader[]) => headers.filter((header) => header.id !== 't'),
      after: ['X-Debug: 1', 'Authorization: Bearer NEW-SECRET'],
    },
    {
      name: 'rows moved and another row changed',
      change: (headers: ApiHeader[]) => [headers[1], { ...headers[2], value: 'off' }, headers[0]],
      after: ['Authorization: Bearer NEW-SECRET', 'X-Trace: off', 'X-Debug: 1'],
    },
  ])('a value being typed stays in its header when another page changes the list: $name', async ({ change, after }) => {
    const field = input('Valor do header 2');
    for (const typed of ['Bearer N', 'Bearer NEW', 'Bearer NEW-SECRET']) await type(field, typed);
    await elsewhere(change);
    expect(field.isConnected).toBe(true);
    expect(field.value).toBe('Bearer NEW-SECRET');
    await leave(field);
    expect(stored()).toEqual(after);
  });

  it('a row another page removed while its value was typed stays removed, and the page says so', async () => {
    const field = input('Valor do header 2');
    await type(field, 'Bearer NEW');
    await elsewhere((headers) => headers.filter((header) => header.id !== 'a'));
    expect(stored()).toEqual(['X-Debug: 1', 'X-Trace: on']);
    expect(store.getState().toasts.map((toast) => toast.text)).toEqual([
      'Outra página removeu “Authorization”; o que você mudou ali não foi mantido.',
    ]);
  });

  it('a focused field writes what is typed after a pause in typing, and goes on showing it', async () => {
    vi.useFakeTimers();
    try {
      const field = input('Nome do header 1');
      await type(field, 'X-Debug-Level');
      await act(async () => void vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 1));
      expect(stored()[0]).toBe('X-Debug: 1');
      await act(async () => void vi.advanceTimersByTime(1));
      expect(stored()[0]).toBe('X-Debug-Level: 1');
      await type(field, 'X-Debug-Levels');
      expect(field.value).toBe('X-Debug-Levels');
      await leave(field);
      expect(stored()[0]).toBe('X-Debug-Levels: 1');
    } finally {
      vi.useRealTimers();
    }
  });

  it('a focused field not typed in since it last showed a value takes another page’s change at once', async () => {
    const field = input('Valor do header 2');
    await type(field, 'Bearer mine');
    await leave(field);
    await elsewhere((headers) => headers.map((header) => (header.id === 'a' ? { ...header, value: 'Bearer mine, then theirs' } : header)));
    expect(field.value).toBe('Bearer mine, then theirs');
    await type(field, 'Bearer mine, then theirs, then mine');
    await leave(field);
    expect(stored()[1]).toBe('Authorization: Bearer mine, then theirs, then mine');
    expect(page.replaced).toEqual([]);
  });
});
