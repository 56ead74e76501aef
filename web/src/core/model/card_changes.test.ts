import { describe, expect, it } from 'vitest';
import { cardChanged, cardLink, cardMoved, cardResized, workspaceWithCard, workspaceWithoutCard, workspaceWithoutEdge } from './card_changes';
import { cardEdgeId, memoryEdgeId, scheduleApiEdgeId } from './cards';
import type { CardBase, CardListName, InstanceNode, Workspace } from './types';

const instance = (id: string, tool: string, coordinated?: boolean): InstanceNode => ({
  id,
  type: 'terminal',
  dragHandle: '.terminal-drag',
  position: { x: 0, y: 0 },
  data: { name: id.toUpperCase(), tool, role: 'Livre', instructions: '', cwd: '', ...(coordinated === undefined ? {} : { coordinated }) },
});
const card = (id: string, links: string[] = [], extra: Record<string, unknown> = {}): CardBase => ({ id, position: { x: 0, y: 0 }, links, ...extra });

// Instances: a shell, an interactive Claude Code terminal, a coordinated Codex session.
const base = (lists: Partial<Record<CardListName, CardBase[]>> = {}): Workspace =>
  ({
    id: 'w1',
    name: 'w1',
    cwd: '',
    instructions: '',
    nodes: [instance('sh', 'shell'), instance('cc', 'claude'), instance('cx', 'codex', true)],
    edges: [],
    ...lists,
  }) as Workspace;

const linksOf = (workspace: Workspace, list: CardListName, id = 'c1') => (workspace[list] as CardBase[]).find((entry) => entry.id === id)!.links;

const REOPEN = (name: string) =>
  `${name} é um terminal interativo: ele recebe os cards ao abrir. Se a sessão já estiver aberta, reinicie-a para usar este card.`;
const COORDINATED = (name: string, plural: string) =>
  `${name} é um terminal interativo. ${plural} funcionam nas sessões coordenadas: troque o card para Coordenado para usar este card.`;

describe('linking a card to an instance', () => {
  it.each<[string, CardListName, string, string | null]>([
    ['a folder to an interactive terminal asks for a restart', 'folders', 'cc', REOPEN('CC')],
    ['a database likewise', 'databases', 'cc', REOPEN('CC')],
    ['a browser likewise', 'browsers', 'cc', REOPEN('CC')],
    ['an API card works only coordinated', 'apis', 'cc', COORDINATED('CC', 'APIs')],
    ['a log card likewise', 'logs', 'cc', COORDINATED('CC', 'Logs')],
    ['a Docker card likewise', 'dockers', 'cc', COORDINATED('CC', 'Cards de Docker')],
    ['a code card links silently', 'codes', 'cc', null],
    ['a chat links silently', 'chats', 'cc', null],
    ['a coordinated session hears nothing', 'apis', 'cx', null],
  ])('%s', (_name, list, instanceId, notice) => {
    const outcome = cardLink(base({ [list]: [card('c1')] }), list, 'c1', instanceId, { card: 'right', node: 'left' });
    expect(outcome.notice).toBe(notice);
    expect(outcome.select).toBe(true);
    expect(linksOf(outcome.workspace, list)).toEqual([instanceId]);
    expect((outcome.workspace[list] as CardBase[])[0].anchors).toEqual({ [instanceId]: { card: 'right', node: 'left' } });
  });

  it.each([
    ['a plain shell', 'sh'],
    ['an instance that is gone', 'gone'],
  ])('to %s is refused and leaves the card as it was', (_name, instanceId) => {
    const workspace = base({ folders: [card('c1')] });
    const outcome = cardLink(workspace, 'folders', 'c1', instanceId, {});
    expect(outcome).toEqual({
      workspace,
      notice: 'Arquivos podem ser ligados a instâncias de Claude Code, Codex, OpenCode ou Cursor.',
      select: false,
    });
  });

  it('a note never links', () => {
    const workspace = base({ notes: [card('c1')] });
    expect(cardLink(workspace, 'notes', 'c1', 'cx', {})).toEqual({ workspace, notice: null, select: false });
  });

  it('the same card to the same instance twice keeps one entry and warns once', () => {
    const first = cardLink(base({ apis: [card('c1')] }), 'apis', 'c1', 'cc', { card: 'right' });
    const second = cardLink(first.workspace, 'apis', 'c1', 'cc', { card: 'top' });
    expect(linksOf(second.workspace, 'apis')).toEqual(['cc']);
    expect(second.notice).toBeNull();
    expect((second.workspace.apis as CardBase[])[0].anchors).toEqual({ cc: { card: 'top' } });
  });

  it('a schedule takes the instance and opens, without a warning', () => {
    const outcome = cardLink(base({ schedules: [card('c1')] }), 'schedules', 'c1', 'cc', {});
    expect([linksOf(outcome.workspace, 'schedules'), outcome.notice, outcome.select]).toEqual([['cc'], null, true]);
  });
});

describe('removing a link by its edge id', () => {
  it('a card link unlinks that instance from that card only', () => {
    const workspace = base({ folders: [card('c1', ['cc', 'cx']), card('c2', ['cc'])] });
    const next = workspaceWithoutEdge(workspace, cardEdgeId('c1', 'cc'));
    expect([linksOf(next, 'folders', 'c1'), linksOf(next, 'folders', 'c2')]).toEqual([['cx'], ['cc']]);
  });

  it('a memory link leaves the memory card', () => {
    const workspace = { ...base(), memory: { position: { x: 0, y: 0 }, workspace: '', project: '', links: { cc: 'read', cx: 'write' } } } as Workspace;
    expect(workspaceWithoutEdge(workspace, memoryEdgeId('cc')).memory?.links).toEqual({ cx: 'write' });
  });

  it("a schedule's API edge clears the schedule's API choice", () => {
    const workspace = base({ schedules: [card('s1', [], { api: { card: 'a1', request: 'r1' } })] });
    expect((workspaceWithoutEdge(workspace, scheduleApiEdgeId('s1')).schedules as CardBase[])[0]).not.toHaveProperty('api');
  });

  it('any other id is an instance link', () => {
    const link = { id: 'l1', source: 'cc', target: 'cx', type: 'link' as const, data: { instructions: '', context: '', maxRounds: 3 }, label: '', animated: false };
    expect(workspaceWithoutEdge({ ...base(), edges: [link] }, 'l1').edges).toEqual([]);
  });

  it('an id that names nothing changes nothing', () => {
    const workspace = base({ folders: [card('c1', ['cc'])] });
    expect(workspaceWithoutEdge(workspace, 'l9')).toBe(workspace);
  });
});

describe('card records', () => {
  it('a removed API card leaves the schedules that requested from it; the others keep theirs', () => {
    const workspace = base({
      apis: [card('a1'), card('a2')],
      schedules: [card('s1', [], { api: { card: 'a1', request: 'r' } }), card('s2', [], { api: { card: 'a2', request: 'r' } })],
    });
    const next = workspaceWithoutCard(workspace, 'apis', 'a1');
    expect((next.apis as CardBase[]).map((entry) => entry.id)).toEqual(['a2']);
    expect((next.schedules as CardBase[]).map((entry) => entry.api ?? null)).toEqual([null, { card: 'a2', request: 'r' }]);
  });

  it('a card is added to its list, made when the plugin was off', () => {
    expect(workspaceWithCard(base(), 'notes', card('n1')).notes).toEqual([card('n1')]);
  });

  it('moves, sizes in whole pixels and edits reach only that card', () => {
    let workspace = base({ notes: [card('n1'), card('n2')] });
    workspace = cardMoved(workspace, 'notes', 'n1', { x: 10, y: -4 });
    workspace = cardResized(workspace, 'notes', 'n1', { width: 240.6, height: 199.4 });
    workspace = cardChanged(workspace, 'notes', 'n1', { title: 'Olá', id: 'other' });
    expect(workspace.notes).toEqual([{ ...card('n1'), position: { x: 10, y: -4 }, size: { width: 241, height: 199 }, title: 'Olá' }, card('n2')]);
  });

  it('a change to a card that is gone changes nothing', () => {
    const workspace = base({ notes: [card('n1')] });
    expect(cardChanged(workspace, 'notes', 'gone', { title: 'x' })).toBe(workspace);
  });
});
