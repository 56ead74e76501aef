import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../model/types';
import { shownToasts } from '../testing/shown_toasts';

const bridge = await vi.hoisted(() => import('../testing/fake_bridge'));
vi.mock('../commands/bridge', () => bridge);

const { addCard, linkCard, removeCard } = await import('./card_actions');
const { createAppStore } = await import('../state/app_store');

const node = (id: string, tool: string) => ({ id, type: 'terminal' as const, dragHandle: '.terminal-drag' as const, position: { x: 70, y: 100 }, data: { name: 'Dev', tool, role: 'Livre', instructions: '', cwd: '' } });
const store = (extra: Partial<Workspace> = {}) =>
  createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [node('sh', 'shell'), node('cc', 'claude')], edges: [], ...extra }] });
const card = (id: string, links: string[] = []) => ({ id, position: { x: 0, y: 0 }, links, path: '', description: '' });

beforeEach(() => bridge.fake.reset());

describe('card actions', () => {
  it('a new card goes left of the instances, its panel open and the canvas on it', () => {
    const app = store();
    addCard(app, 'notes');
    const [note] = app.getState().workspaces[0].notes!;
    expect(note.position).toEqual({ x: -330, y: 120 });
    expect(app.getState()).toMatchObject({ selectedCard: { list: 'notes', id: note.id }, selectedLink: null, focusRequest: { id: `note:${note.id}`, soft: false } });
  });

  it('a link refused shows why and opens nothing', () => {
    const app = store({ folders: [card('f1')] });
    linkCard(app, 'w1', 'folders', 'f1', 'sh', { card: 'right', node: 'left' });
    expect(app.getState().workspaces[0].folders![0].links).toEqual([]);
    expect(app.getState().selectedCard).toBeNull();
    expect(shownToasts(app.getState())).toEqual([{ kind: 'warning', text: 'Arquivos podem ser ligados a instâncias de Claude Code, Codex, OpenCode ou Cursor.' }]);
  });

  it('a link made opens the card and says what the terminal needs', () => {
    const app = store({ folders: [card('f1')] });
    linkCard(app, 'w1', 'folders', 'f1', 'cc', { card: 'right', node: 'left' });
    expect(app.getState().workspaces[0].folders![0].links).toEqual(['cc']);
    expect(app.getState().selectedCard).toEqual({ list: 'folders', id: 'f1' });
    expect(shownToasts(app.getState())[0].text).toContain('Dev é um terminal interativo');
  });

  it('removing a card stops what runs for it before it goes, and nothing stays selected', () => {
    const app = store({ logs: [card('l1') as never] });
    app.setState({ selectedCard: { list: 'logs', id: 'l1' } });
    const seen: unknown[] = [];
    removeCard(app, 'w1', 'logs', 'l1', async (id) => seen.push([id, app.getState().workspaces[0].logs!.length]));
    expect(seen).toEqual([['l1', 1]]);
    expect(app.getState().workspaces[0].logs).toEqual([]);
    expect(app.getState().selectedCard).toBeNull();
  });
});
