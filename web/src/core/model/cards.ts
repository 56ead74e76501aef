// The ten card lists: canvas id prefixes, plugin names, creation defaults and
// the placement of a new card.
import { newId } from '../ids';
import type { CardBase, CardListName, Workspace } from './types';

interface CardKind {
  list: CardListName;
  prefix: string;
  plugin: string;
  // Width used to place a new card left of the instances.
  width: number;
  defaults: (workspace: Workspace) => Record<string, unknown>;
}

const text = (...fields: string[]) => Object.fromEntries(fields.map((field) => [field, '']));

export const CARD_KINDS: readonly CardKind[] = [
  { list: 'folders', prefix: 'folder:', plugin: 'Arquivos', width: 280, defaults: () => text('path', 'description') },
  {
    list: 'databases',
    prefix: 'database:',
    plugin: 'Bancos de dados',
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
    width: 640,
    defaults: () => ({ size: { width: 640, height: 460 }, ...text('name', 'url', 'description') }),
  },
  { list: 'notes', prefix: 'note:', plugin: 'Notas', width: 280, defaults: () => text('title', 'body') },
  {
    list: 'chats',
    prefix: 'chat:',
    plugin: 'Chat',
    width: 420,
    defaults: () => ({ size: { width: 420, height: 520 }, name: 'Chat', messages: [] }),
  },
  {
    list: 'apis',
    prefix: 'api:',
    plugin: 'API',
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
    width: 280,
    defaults: (workspace) => ({ ...text('name', 'compose', 'image', 'description'), cwd: workspace.cwd, write: false }),
  },
  {
    list: 'codes',
    prefix: 'code:',
    plugin: 'Código',
    width: 280,
    defaults: (workspace) => ({ ...text('name', 'description'), path: workspace.cwd }),
  },
];

export const MEMORY_NODE_ID = 'memory';

export function cardKind(list: CardListName): CardKind {
  return CARD_KINDS.find((kind) => kind.list === list)!;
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
