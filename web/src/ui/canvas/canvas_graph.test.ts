import { act, createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CardBase, Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { registerCardKind } = await import('../cards/card_registry');
const { flowNodes } = await import('./canvas_nodes');
const { flowEdges } = await import('./canvas_edges');
const { useCanvasAgents } = await import('./use_canvas_agents');
const { testCardKind } = await import('../testing/test_card_kind');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Kinds registered by the test: folders, with edges whose label reads the
// card, and resizable notes without edges.
const folderKind = testCardKind('folders', { edge: { className: 'folder-edge', label: (card: CardBase) => `arquivos ${card.path}` } });
const noteKind = testCardKind('notes', { size: { initial: { width: 240, height: 230 }, min: { width: 180, height: 150 } }, dragHandle: '.note-strip' });

const instance = (id: string) => ({ id, type: 'terminal' as const, dragHandle: '.terminal-drag' as const, position: { x: 0, y: 0 }, data: { name: id.toUpperCase(), tool: 'claude', role: 'Livre', instructions: '', cwd: '' } });
const card = (id: string, links: string[] = [], extra: Record<string, unknown> = {}) => ({ id, position: { x: 1, y: 2 }, links, ...extra });
const link = { id: 'l1', source: 'a', target: 'b', type: 'link' as const, data: { instructions: '', context: '', maxRounds: 3 }, label: 'contexto · manual', animated: false };

const workspace = (extra: Partial<Workspace> = {}): Workspace =>
  ({
    id: 'w1',
    name: 'w1',
    cwd: '',
    instructions: '',
    nodes: [instance('a'), instance('b')],
    edges: [link],
    folders: [card('f1', ['a', 'b', 'elsewhere'], { path: '/docs', anchors: { b: { card: 'bottom', node: 'top' } } })],
    notes: [card('n1', [], { title: '', body: '', size: { width: 300, height: 200 } }), card('n2', [], { title: '', body: '' })],
    databases: [card('d1', ['a'])],
    ...extra,
  }) as Workspace;

const look = { picked: null, lit: new Set<string>(), arrow: '#fff', onPick: () => {} };

describe('the canvas graph of a workspace', () => {
  let unregister: (() => void)[] = [];
  beforeEach(() => (unregister = [registerCardKind(folderKind), registerCardKind(noteKind)]));
  afterEach(() => unregister.forEach((stop) => stop()));

  it('draws instances, then the cards of registered kinds in list order; a kind not registered is not drawn', () => {
    const nodes = flowNodes(workspace(), []);
    expect(nodes.map((node) => [node.id, node.type])).toEqual([
      ['a', 'terminal'],
      ['b', 'terminal'],
      ['folder:f1', 'folder'],
      ['note:n1', 'note'],
      ['note:n2', 'note'],
    ]);
    const [, , folder, sized, unsized] = nodes;
    expect(folder).toMatchObject({ position: { x: 1, y: 2 }, data: { workspaceId: 'w1', list: 'folders', linked: 2 } });
    expect([folder.width, sized.width, sized.height, unsized.width, unsized.height]).toEqual([undefined, 300, 200, 240, 230]);
    expect(sized.dragHandle).toBe('.note-strip');
  });

  it('keeps the node of a card that did not change, and its selection', () => {
    const before = workspace();
    const first = flowNodes(before, []).map((node) => (node.id === 'note:n2' ? { ...node, selected: true } : node));
    const changed = { ...before, notes: [before.notes![0], { ...before.notes![1], title: 'x' }] };
    const second = flowNodes(changed, first);
    expect(second[3]).toBe(first[3]);
    expect(second[4]).not.toBe(first[4]);
    expect(second[4].selected).toBe(true);
  });

  it('lays the nodes of the stack over the others, bottom to top, and keeps a node whose place did not change', () => {
    const before = workspace({ stack: ['n1', 'gone', 'a'] });
    const first = flowNodes(before, []);
    expect(first.map((node) => [node.id, node.zIndex ?? 0])).toEqual([
      ['a', 2],
      ['b', 0],
      ['folder:f1', 0],
      ['note:n1', 1],
      ['note:n2', 0],
    ]);
    const second = flowNodes({ ...before, stack: ['a', 'n1'] }, first);
    expect(second.map((node) => node.zIndex ?? 0)).toEqual([1, 0, 0, 2, 0]);
    expect(second[1]).toBe(first[1]);
    expect(second[0]).not.toBe(first[0]);
  });

  it("draws instance links, then each registered kind's card links with its class and label and the anchors drawn", () => {
    const edges = flowEdges(workspace(), look);
    expect(edges.map(({ id, source, target, sourceHandle, targetHandle, className, label }) => ({ id, source, target, sourceHandle, targetHandle, className, label }))).toEqual([
      { id: 'l1', source: 'a', target: 'b', sourceHandle: 'right', targetHandle: 'left', className: undefined, label: 'contexto · manual' },
      { id: 'card-link:f1:a', source: 'folder:f1', target: 'a', sourceHandle: 'right', targetHandle: 'left', className: 'folder-edge', label: 'arquivos /docs' },
      { id: 'card-link:f1:b', source: 'folder:f1', target: 'b', sourceHandle: 'bottom', targetHandle: 'top', className: 'folder-edge', label: 'arquivos /docs' },
    ]);
  });

  // A card without a title is named by its kind's catalogue name (the test kind's is its list).
  it('names every edge in Portuguese by the titles of its ends', () => {
    const named = workspace({
      memory: { position: { x: 0, y: 0 }, workspace: 'default', project: 'loja', links: { a: 'read' } },
      folders: [card('f1', ['a'], { path: '/srv/docs/' }), card('f2', ['b'], { path: '' })],
      apis: [card('p1', [], { name: 'Pedidos' })],
      schedules: [card('s1', [], { name: 'Resumo diário', api: { card: 'p1', request: 'r1' } })],
    } as unknown as Partial<Workspace>);
    expect(flowEdges(named, look).map((edge) => [edge.id, edge.ariaLabel])).toEqual([
      ['l1', 'Ligação de A para B'],
      ['memory:a', 'Ligação de Memória para A'],
      ['card-link:f1:a', 'Ligação de docs para A'],
      ['card-link:f2:b', 'Ligação de folders para B'],
      ['schedule-api:s1', 'Ligação de Resumo diário para Pedidos'],
    ]);
  });

  it('marks a lit and a picked edge, and picks with the edge id and its card', () => {
    const onPick = vi.fn();
    const edges = flowEdges(workspace(), { ...look, picked: 'card-link:f1:b', lit: new Set(['card-link:f1:a']), onPick });
    expect(edges.slice(1).map((edge) => edge.className)).toEqual(['folder-edge consulting', 'folder-edge picked']);
    (edges[1].data as { onPick: () => void }).onPick();
    expect(onPick).toHaveBeenCalledWith('card-link:f1:a', 'folder:f1');
  });
});

describe('an agent using a card lights its edge', () => {
  const view = useTestRoot();
  let lit: ReadonlySet<string> = new Set();
  let moved: string[] = [];

  function Probe({ expandedId }: { expandedId: string | null }) {
    const agents = useCanvasAgents({ workspace: workspace(), active: true, expandedId, follow: true }, (id) => moved.push(id));
    lit = agents.lit;
    return null;
  }

  // The agent events' listener is registered once for the page: it stays.
  beforeEach(() => {
    vi.useFakeTimers();
    lit = new Set();
    moved = [];
  });
  afterEach(() => vi.useRealTimers());

  const emit = (kind: string, instanceId: string, payload: Record<string, unknown>, linkId?: string) =>
    act(async () => bridge.fake.emit('kestrova-agent', { id: 'e', time: 0, kind, instanceId, linkId, payload }));
  const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

  it('for 2,200 ms after the last use; a use by an instance of another workspace lights nothing', async () => {
    await act(async () => view.root.render(createElement(Probe, { expandedId: null })));
    await emit('card', 'a', { card: 'f1' });
    await emit('card', 'stranger', { card: 'f1' });
    expect([...lit]).toEqual(['card-link:f1:a']);
    await wait(2_000);
    await emit('card', 'a', { card: 'f1' });
    await wait(2_199);
    expect([...lit]).toEqual(['card-link:f1:a']);
    await wait(1);
    expect([...lit]).toEqual([]);
  });

  it('an expanded agent is followed to the instance its work is handed to', async () => {
    await act(async () => view.root.render(createElement(Probe, { expandedId: 'a' })));
    await emit('task', 'a', { rootId: 'r1' });
    await emit('delivery', 'b', { stage: 'encaminhamento', rootId: 'r1' }, 'l1');
    expect(moved).toEqual(['b']);
  });
});
