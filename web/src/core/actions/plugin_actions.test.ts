import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CardListName, Workspace } from '../model/types';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { setCardPlugin, PLUGIN_CONFIRM_MS } = await import('./plugin_actions');
const { createAppStore } = await import('../state/app_store');

const card = (id: string) => ({ id, position: { x: 0, y: 0 }, links: [] });
const store = (lists: Partial<Record<CardListName, unknown[]>> = {}) =>
  createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '/p', instructions: '', nodes: [], edges: [], ...lists } as Workspace] });
const workspace = (app: ReturnType<typeof store>) => app.getState().workspaces[0];
const lastToast = (app: ReturnType<typeof store>) => shownToasts(app.getState()).at(-1)?.text;

beforeEach(() => {
  bridge.fake.reset();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('turning a card plugin on', () => {
  it('closes the catalogue and adds the list with its first card, its panel open and the canvas on it', () => {
    const app = store();
    app.setState({ catalogueOpen: true });
    setCardPlugin(app, 'notes', true);
    const [note] = workspace(app).notes!;
    expect(note).toMatchObject({ title: '', body: '', links: [] });
    expect(app.getState()).toMatchObject({ catalogueOpen: false, selectedCard: { list: 'notes', id: note.id } });
    expect(app.getState().focusRequest?.id).toBe(`note:${note.id}`);
  });
});

describe('turning a card plugin off', () => {
  it('with no cards removes the list at once', () => {
    const app = store({ notes: [] });
    setCardPlugin(app, 'notes', false);
    expect(workspace(app)).not.toHaveProperty('notes');
    expect(lastToast(app)).toBe('Notas removidos de Loja.');
  });

  it.each([
    [1, 'o card'],
    [3, 'os 3 cards'],
  ])('with %i cards warns first, naming %s', (count, what) => {
    const app = store({ notes: Array.from({ length: count }, (_, i) => card(`n${i}`)) });
    setCardPlugin(app, 'notes', false);
    expect(workspace(app).notes).toHaveLength(count);
    expect(lastToast(app)).toBe(`Desativar Notas apaga ${what} deste workspace. Clique em Desativar de novo para confirmar.`);
  });

  it('a second press within 6 seconds removes the cards, stops what runs for them and closes their panel', () => {
    const app = store({ logs: [card('l1'), card('l2'), card('l3')] });
    const stop = vi.fn(async () => {});
    app.setState({ selectedCard: { list: 'logs', id: 'l1' } });
    setCardPlugin(app, 'logs', false, stop);
    vi.advanceTimersByTime(PLUGIN_CONFIRM_MS - 1);
    setCardPlugin(app, 'logs', false, stop);
    expect(workspace(app)).not.toHaveProperty('logs');
    expect(stop.mock.calls).toEqual([['l1'], ['l2'], ['l3']]);
    expect(app.getState().selectedCard).toBeNull();
    expect(lastToast(app)).toBe('Logs removidos de Loja.');
  });

  it('a stop that fails changes nothing', async () => {
    const app = store({ logs: [card('l1')] });
    setCardPlugin(app, 'logs', false, () => Promise.reject('não parou'));
    setCardPlugin(app, 'logs', false, () => Promise.reject('não parou'));
    await vi.runAllTimersAsync();
    expect(workspace(app)).not.toHaveProperty('logs');
    expect(lastToast(app)).toBe('Logs removidos de Loja.');
  });

  it.each([
    ['after 7 seconds', () => void vi.advanceTimersByTime(7_000)],
    ['after a press on another entry', (app: ReturnType<typeof store>) => setCardPlugin(app, 'folders', true)],
  ])('%s the warning is given again', (_name, between) => {
    const app = store({ logs: [card('l1'), card('l2'), card('l3')] });
    setCardPlugin(app, 'logs', false);
    between(app);
    setCardPlugin(app, 'logs', false);
    expect(workspace(app).logs).toHaveLength(3);
    expect(lastToast(app)).toBe('Desativar Logs apaga os 3 cards deste workspace. Clique em Desativar de novo para confirmar.');
  });

  it('the warning given in one workspace does not confirm in another', () => {
    const app = store({ notes: [card('n1')] });
    const other = { ...workspace(app), id: 'w2', name: 'Blog' };
    app.setState((state) => ({ workspaces: [...state.workspaces, other] }));
    setCardPlugin(app, 'notes', false);
    app.setState({ active: 'w2' });
    setCardPlugin(app, 'notes', false);
    expect(app.getState().workspaces.map((entry) => entry.notes?.length)).toEqual([1, 1]);
  });
});
