import { describe, expect, it } from 'vitest';
import { createAppStore, type ViewState } from '../state/app_store';
import type { Workspace, WorkspaceSnapshot } from '../model/types';
import { viewsOfRemoved } from './views_of_removed';

const workspace = (id: string, name: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  name,
  cwd: '',
  instructions: '',
  nodes: [],
  edges: [],
  ...extra,
});
const ana = { id: 'i1', type: 'terminal' as const, dragHandle: '.terminal-drag' as const, position: { x: 0, y: 0 }, data: { name: 'Ana' } as never };
const card = { position: { x: 0, y: 0 }, links: [] };
const loja = workspace('w1', 'Loja', { nodes: [ana], notes: [{ id: 'n1', title: 'Compras', body: '', ...card }] });
// The page's Loja, also with cards another page removed.
const lojaHere = {
  ...loja,
  databases: [{ id: 'd1', alias: 'Vendas', ...card }],
  folders: [{ id: 'f1', path: '/srv/projeto/docs/', ...card }],
  apis: [{ id: 'a1', name: ' ', ...card }],
} as unknown as Workspace;
const site = workspace('w2', 'Site');
const snapshot = (...workspaces: Workspace[]): WorkspaceSnapshot => ({ version: 1, global: '', active: 'w1', workspaces });

// Each row: what the page has open, what it takes, what closes and what it says.
const rows: { name: string; open: Partial<ViewState>; taken: WorkspaceSnapshot; closed: Partial<ViewState>; notice: string | null }[] = [
  {
    name: 'a new instance’s dialog in a workspace removed there',
    open: { modal: { kind: 'instance', workspaceId: 'w2' } },
    taken: snapshot(loja),
    closed: { modal: null },
    notice: 'Outra página removeu o workspace “Site”; o diálogo aberto nele foi fechado sem salvar.',
  },
  {
    name: 'the rename dialog of a workspace removed there',
    open: { modal: { kind: 'rename', workspaceId: 'w2' } },
    taken: snapshot(loja),
    closed: { modal: null },
    notice: 'Outra página removeu o workspace “Site”; o diálogo aberto nele foi fechado sem salvar.',
  },
  {
    name: 'the dialog of an instance removed there',
    open: { modal: { kind: 'instance', workspaceId: 'w1', instanceId: 'i1' } },
    taken: snapshot({ ...loja, nodes: [] }, site),
    closed: { modal: null },
    notice: 'Outra página removeu a instância “Ana”; o diálogo dela foi fechado sem salvar.',
  },
  {
    name: 'the panel of a card removed there, and the menu of a workspace removed there',
    open: { selectedCard: { list: 'notes', id: 'n1' }, menu: { workspaceId: 'w2', x: 1, y: 1 } },
    taken: snapshot({ ...loja, notes: [] }),
    closed: { selectedCard: null, menu: null },
    notice: 'Outra página removeu o card “Compras”; o painel dele foi fechado sem guardar o que estava digitado nele.',
  },
  {
    name: 'the panel of a database card removed there, named by its alias',
    open: { selectedCard: { list: 'databases', id: 'd1' } },
    taken: snapshot(loja),
    closed: { selectedCard: null },
    notice: 'Outra página removeu o card “Vendas”; o painel dele foi fechado sem guardar o que estava digitado nele.',
  },
  {
    name: 'the panel of a folder card removed there, named by its folder',
    open: { selectedCard: { list: 'folders', id: 'f1' } },
    taken: snapshot(loja),
    closed: { selectedCard: null },
    notice: 'Outra página removeu o card “docs”; o painel dele foi fechado sem guardar o que estava digitado nele.',
  },
  {
    name: 'the panel of a card without a name removed there',
    open: { selectedCard: { list: 'apis', id: 'a1' } },
    taken: snapshot(loja),
    closed: { selectedCard: null },
    notice: 'Outra página removeu um card de API sem nome; o painel dele foi fechado sem guardar o que estava digitado nele.',
  },
  {
    name: 'a dialog whose workspace is still there',
    open: { modal: { kind: 'instance', workspaceId: 'w1', instanceId: 'i1' }, deleteTarget: 'w2' },
    taken: snapshot(loja, { ...site, name: 'Site novo' }),
    closed: {},
    notice: null,
  },
];

describe('viewsOfRemoved', () => {
  it.each(rows)('$name', ({ open, taken, closed, notice }) => {
    const store = createAppStore(snapshot(lojaHere, site));
    store.setState(open);
    expect(viewsOfRemoved(store.getState(), taken)).toEqual({ view: closed, notice });
  });
});
