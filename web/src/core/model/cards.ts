// The ten card lists: canvas id prefixes, plugin and plural names, creation
// defaults and the placement of a new card; the canvas ids of cards and of the
// edges that link them.
import { newId } from '../ids';
import type { CardBase, CardListName, Workspace } from './types';

interface CardKind {
  list: CardListName;
  prefix: string;
  plugin: string;
  // The name messages give the list's cards.
  plural: string;
  // Width used to place a new card left of the instances.
  width: number;
  defaults: (workspace: Workspace) => Record<string, unknown>;
}

const text = (...fields: string[]) => Object.fromEntries(fields.map((field) => [field, '']));

export const CARD_KINDS: readonly CardKind[] = [
  {
    list: 'folders',
    prefix: 'folder:',
    plugin: 'Arquivos',
    plural: 'Arquivos',
    width: 280,
    defaults: () => text('path', 'description'),
  },
  {
    list: 'databases',
    prefix: 'database:',
    plugin: 'Bancos de dados',
    plural: 'Bancos',
    width: 280,
    defaults: () => ({
      ...text('alias', 'password', 'description'),
      host: 'localhost',
      port: 5432,
      database: 'postgres',
      user: 'postgres',
      write: false,
      production: false,
    }),
  },
  {
    list: 'browsers',
    prefix: 'browser:',
    plugin: 'Browser',
    plural: 'Navegadores',
    width: 640,
    defaults: () => ({ size: { width: 640, height: 460 }, ...text('name', 'url', 'description') }),
  },
  { list: 'notes', prefix: 'note:', plugin: 'Notas', plural: 'Notas', width: 280, defaults: () => text('title', 'body') },
  {
    list: 'chats',
    prefix: 'chat:',
    plugin: 'Chat',
    plural: 'Chats',
    width: 420,
    defaults: () => ({ size: { width: 420, height: 520 }, name: 'Chat', messages: [] }),
  },
  {
    list: 'apis',
    prefix: 'api:',
    plugin: 'API',
    plural: 'APIs',
    width: 640,
    defaults: () => ({
      size: { width: 640, height: 500 },
      ...text('name', 'baseUrl', 'description'),
      headers: [],
      auth: { kind: 'none', ...text('token', 'user', 'password', 'header') },
      write: false,
      production: false,
      requests: [],
    }),
  },
  {
    list: 'logs',
    prefix: 'log:',
    plugin: 'Logs',
    plural: 'Logs',
    width: 560,
    defaults: (workspace) => ({
      size: { width: 560, height: 380 },
      source: 'command',
      ...text('name', 'path', 'command', 'errors', 'description'),
      cwd: workspace.cwd,
      notify: true,
    }),
  },
  {
    list: 'schedules',
    prefix: 'schedule:',
    plugin: 'Agendamentos',
    plural: 'Agendamentos',
    width: 280,
    defaults: () => ({
      ...text('name', 'prompt'),
      kind: 'daily',
      every: 60,
      time: '09:00',
      days: [1, 2, 3, 4, 5],
      enabled: true,
      perDay: 24,
      failures: 0,
      history: [],
    }),
  },
  {
    list: 'dockers',
    prefix: 'docker:',
    plugin: 'Docker',
    plural: 'Cards de Docker',
    width: 280,
    defaults: (workspace) => ({ ...text('name', 'compose', 'image', 'description'), cwd: workspace.cwd, write: false }),
  },
  {
    list: 'codes',
    prefix: 'code:',
    plugin: 'Código',
    plural: 'Cards de Código',
    width: 280,
    defaults: (workspace) => ({ ...text('name', 'description'), path: workspace.cwd }),
  },
];

export const MEMORY_NODE_ID = 'memory';

export function cardKind(list: CardListName): CardKind {
  return CARD_KINDS.find((kind) => kind.list === list)!;
}

export const cardsOf = (workspace: Workspace, list: CardListName): CardBase[] => (workspace[list] ?? []) as CardBase[];

// A card's title as its node shows it: its name, a database's alias or a
// folder's last path segment; else `fallback` (its kind's name).
export function cardTitle(card: Record<string, unknown>, fallback: string): string {
  const text = (key: string) => (typeof card[key] === 'string' ? (card[key] as string).trim() : '');
  const path = text('path').split(/[\\/]/).filter(Boolean).pop() ?? '';
  return text('name') || text('alias') || path || fallback;
}

// A card as messages name it: “its title” (a note's own title), or one of its
// kind without a name.
export function cardNamed(card: Record<string, unknown> | undefined, list: CardListName): string {
  const note = typeof card?.title === 'string' ? card.title.trim() : '';
  const title = card ? cardTitle(card, note) : '';
  return title ? `o card “${title}”` : `um card de ${cardKind(list).plugin} sem nome`;
}

// A card's node id: its list's prefix and its id.
export const cardNodeId = (list: CardListName, id: string): string => cardKind(list).prefix + id;

// The card a node id names, trying the prefixes in list order; none for an
// instance's id or the memory card's.
export function cardOfNodeId(nodeId: string): { list: CardListName; id: string } | null {
  const kind = CARD_KINDS.find(({ prefix }) => nodeId.startsWith(prefix));
  return kind ? { list: kind.list, id: nodeId.slice(kind.prefix.length) } : null;
}

export const isCardNodeId = (nodeId: string): boolean => nodeId === MEMORY_NODE_ID || cardOfNodeId(nodeId) !== null;

// The record a canvas node draws: an instance's or a card's id; the memory
// card's node id stands for it.
export const canvasRecordId = (nodeId: string): string => cardOfNodeId(nodeId)?.id ?? nodeId;

// The node id of every record on the workspace's canvas, by record id.
export function canvasNodeIds(workspace: Workspace): Map<string, string> {
  const ids = new Map(workspace.nodes.map((node) => [node.id, node.id]));
  if (workspace.memory) ids.set(MEMORY_NODE_ID, MEMORY_NODE_ID);
  for (const { list } of CARD_KINDS) for (const card of cardsOf(workspace, list)) ids.set(card.id, cardNodeId(list, card.id));
  return ids;
}

// The node type that draws a list's cards: its prefix without the colon.
export const cardNodeType = (list: CardListName): string => cardKind(list).prefix.slice(0, -1);

const CARD_EDGE = 'card-link:';
const MEMORY_EDGE = 'memory:';
const SCHEDULE_API_EDGE = 'schedule-api:';

export const cardEdgeId = (cardId: string, instanceId: string) => `${CARD_EDGE}${cardId}:${instanceId}`;
export const memoryEdgeId = (instanceId: string) => MEMORY_EDGE + instanceId;
export const scheduleApiEdgeId = (scheduleId: string) => SCHEDULE_API_EDGE + scheduleId;

export type EdgeRef =
  | { kind: 'card'; cardId: string; instanceId: string }
  | { kind: 'memory'; instanceId: string }
  | { kind: 'schedule-api'; scheduleId: string }
  | { kind: 'link'; id: string };

// What an edge id names; card and instance ids hold no colon.
export function edgeRef(id: string): EdgeRef {
  if (id.startsWith(MEMORY_EDGE)) return { kind: 'memory', instanceId: id.slice(MEMORY_EDGE.length) };
  if (id.startsWith(SCHEDULE_API_EDGE)) return { kind: 'schedule-api', scheduleId: id.slice(SCHEDULE_API_EDGE.length) };
  if (id.startsWith(CARD_EDGE)) {
    const rest = id.slice(CARD_EDGE.length);
    const colon = rest.indexOf(':');
    if (colon > 0) return { kind: 'card', cardId: rest.slice(0, colon), instanceId: rest.slice(colon + 1) };
  }
  return { kind: 'link', id };
}

// Left of the instances, below every card already there.
export function cardPlacement(workspace: Workspace, list: CardListName): { x: number; y: number } {
  const leftmost = Math.min(0, ...workspace.nodes.map((node) => node.position.x));
  const belowCards = CARD_KINDS.flatMap(({ list: name }) => (workspace[name] ?? []) as CardBase[]).map(
    (card) => card.position.y + (card.size ? card.size.height + 40 : 310),
  );
  const top = workspace.memory ? workspace.memory.position.y + 170 : 120;
  return { x: leftmost - 50 - cardKind(list).width, y: Math.max(top, ...belowCards) };
}

export function newCard(workspace: Workspace, list: CardListName): CardBase {
  return { id: newId(), position: cardPlacement(workspace, list), links: [], ...cardKind(list).defaults(workspace) };
}
