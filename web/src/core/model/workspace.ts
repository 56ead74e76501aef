// Creating workspaces and instances' places, and the changes to a workspace
// that other records follow (re-identification, instance removal).
import { newId } from '../ids';
import { CARD_KINDS } from './cards';
import type { CardBase, Workspace } from './types';

export const NEW_INSTANCE_SIZE = { width: 660, height: 430 };

export function workspace_new(name: string, folder: string): Workspace {
  return { id: newId(), name, cwd: folder, instructions: '', nodes: [], edges: [] };
}

// Two columns, by the number of instances already there.
export function instancePlacement(count: number): { x: number; y: number } {
  return { x: 70 + (count % 2) * 710, y: 100 + Math.floor(count / 2) * 480 };
}

// Ids shorter than this are not taken for ids when a workspace is copied.
const MIN_ID_LENGTH = 8;

// Fresh ids for the workspace, its instances, links and cards, rewritten at any
// depth so that every reference follows.
export function workspace_reidentify(workspace: Workspace): Workspace {
  const fresh = new Map<string, string>();
  const collect = (id: unknown) => {
    if (typeof id === 'string' && id.length >= MIN_ID_LENGTH && !fresh.has(id)) fresh.set(id, newId());
  };
  collect(workspace.id);
  workspace.nodes.forEach((node) => collect(node.id));
  workspace.edges.forEach((edge) => collect(edge.id));
  CARD_KINDS.forEach(({ list }) => ((workspace[list] ?? []) as CardBase[]).forEach((card) => collect(card.id)));

  const rewrite = (value: unknown): unknown => {
    if (typeof value === 'string') return fresh.get(value) ?? value;
    if (Array.isArray(value)) return value.map(rewrite);
    if (value && typeof value === 'object')
      return Object.fromEntries(Object.entries(value).map(([key, inner]) => [fresh.get(key) ?? key, rewrite(inner)]));
    return value;
  };
  return { ...(rewrite(workspace) as Workspace), id: fresh.get(workspace.id) ?? newId() };
}

// The card lists whose links lose a removed instance.
const LINKED_CARD_LISTS = ['folders', 'databases', 'browsers', 'chats', 'apis', 'logs', 'schedules', 'dockers', 'codes'] as const;

export function workspaceWithoutInstance(workspace: Workspace, instanceId: string): Workspace {
  const next: Workspace = {
    ...workspace,
    nodes: workspace.nodes.filter((node) => node.id !== instanceId),
    edges: workspace.edges.filter((edge) => edge.source !== instanceId && edge.target !== instanceId),
  };
  for (const list of LINKED_CARD_LISTS) {
    const cards = workspace[list] as CardBase[] | undefined;
    if (cards) (next as Record<string, unknown>)[list] = cards.map((card) => ({ ...card, links: card.links.filter((id) => id !== instanceId) }));
  }
  if (workspace.memory) {
    const { [instanceId]: _dropped, ...links } = workspace.memory.links;
    next.memory = { ...workspace.memory, links };
  }
  if (workspace.board) {
    const { links, record } = workspace.board;
    next.board = { ...workspace.board, links: links.filter((id) => id !== instanceId) };
    if (record) next.board.record = record.filter((id) => id !== instanceId);
  }
  return next;
}
