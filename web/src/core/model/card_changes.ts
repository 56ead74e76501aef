// Changes of a workspace's cards that do not depend on the card kind: a new
// card, moves, sizes and edits, links to instances drawn and removed, a card
// removed with what pointed at it.
import { isAgentTool } from '../constants';
import { cardKind, cardsOf, CARD_KINDS, edgeRef } from './cards';
import type { CardAnchor, CardBase, CardListName, Point, Size, Workspace } from './types';

function withCard(workspace: Workspace, list: CardListName, id: string, change: (card: CardBase) => CardBase): Workspace {
  const cards = workspace[list] as CardBase[] | undefined;
  if (!cards?.some((card) => card.id === id)) return workspace;
  return { ...workspace, [list]: cards.map((card) => (card.id === id ? change(card) : card)) };
}

// The card appended to its list, which is made when the plugin was off.
export const workspaceWithCard = (workspace: Workspace, list: CardListName, card: CardBase): Workspace => ({
  ...workspace,
  [list]: [...cardsOf(workspace, list), card],
});

export const cardMoved = (workspace: Workspace, list: CardListName, id: string, position: Point) =>
  withCard(workspace, list, id, (card) => ({ ...card, position: { x: position.x, y: position.y } }));

export const cardResized = (workspace: Workspace, list: CardListName, id: string, size: Size) =>
  withCard(workspace, list, id, (card) => ({ ...card, size: { width: Math.round(size.width), height: Math.round(size.height) } }));

// A card's own edit (a note's text, a chat's messages) merged into it.
export const cardChanged = (workspace: Workspace, list: CardListName, id: string, patch: Record<string, unknown>) =>
  withCard(workspace, list, id, (card) => ({ ...card, ...patch, id: card.id }));

export interface CardLinkOutcome {
  workspace: Workspace;
  // The toast that explains a refusal or what the link needs to work.
  notice: string | null;
  // Whether the card's panel opens.
  select: boolean;
}

// What an interactive terminal is told when a card of these lists is linked to
// it; lists left out say nothing.
const INTERACTIVE_NOTICES: Partial<Record<CardListName, (name: string, plural: string) => string>> = {
  apis: coordinatedOnly,
  logs: coordinatedOnly,
  dockers: coordinatedOnly,
  folders: readAtOpen,
  databases: readAtOpen,
  browsers: readAtOpen,
};

function coordinatedOnly(name: string, plural: string): string {
  return `${name} é um terminal interativo. ${plural} funcionam nas sessões coordenadas: troque o card para Coordenado para usar este card.`;
}

function readAtOpen(name: string): string {
  return `${name} é um terminal interativo: ele recebe os cards ao abrir. Se a sessão já estiver aberta, reinicie-a para usar este card.`;
}

// A card linked to an instance with the handles the link was drawn between.
// Only agent tools take cards; notes take no links.
export function cardLink(
  workspace: Workspace,
  list: CardListName,
  cardId: string,
  instanceId: string,
  anchor: CardAnchor,
): CardLinkOutcome {
  const instance = workspace.nodes.find((node) => node.id === instanceId);
  const { plural } = cardKind(list);
  if (!instance || !isAgentTool(instance.data.tool))
    return { workspace, notice: `${plural} podem ser ligados a instâncias de Claude Code, Codex, OpenCode ou Cursor.`, select: false };
  const card = cardsOf(workspace, list).find((entry) => entry.id === cardId);
  if (list === 'notes' || !card) return { workspace, notice: null, select: false };
  const linkedBefore = card.links.includes(instanceId);
  const next = withCard(workspace, list, cardId, (entry) => ({
    ...entry,
    links: linkedBefore ? entry.links : [...entry.links, instanceId],
    anchors: { ...entry.anchors, [instanceId]: anchor },
  }));
  const interactive = instance.data.coordinated !== true;
  const explain = INTERACTIVE_NOTICES[list];
  const notice = interactive && !linkedBefore && explain ? explain(instance.data.name, plural) : null;
  return { workspace: next, notice, select: true };
}

// The lists whose cards link to instances.
const LINKED_LISTS = CARD_KINDS.map(({ list }) => list).filter((list) => list !== 'notes');

// The link an edge of the canvas stands for, removed: a memory link, a
// schedule's API choice, an instance from one card's links, or an instance link.
export function workspaceWithoutEdge(workspace: Workspace, edgeId: string): Workspace {
  const ref = edgeRef(edgeId);
  switch (ref.kind) {
    case 'memory': {
      if (!workspace.memory || !(ref.instanceId in workspace.memory.links)) return workspace;
      const { [ref.instanceId]: _dropped, ...links } = workspace.memory.links;
      return { ...workspace, memory: { ...workspace.memory, links } };
    }
    case 'schedule-api':
      return withCard(workspace, 'schedules', ref.scheduleId, ({ api: _dropped, ...schedule }) => schedule);
    case 'card':
      return LINKED_LISTS.reduce(
        (current, list) =>
          withCard(current, list, ref.cardId, (card) => ({ ...card, links: card.links.filter((id) => id !== ref.instanceId) })),
        workspace,
      );
    case 'link':
      if (!workspace.edges.some((edge) => edge.id === ref.id)) return workspace;
      return { ...workspace, edges: workspace.edges.filter((edge) => edge.id !== ref.id) };
  }
}

// The card gone from its list; schedules that requested from a removed API card
// lose that choice.
export function workspaceWithoutCard(workspace: Workspace, list: CardListName, id: string): Workspace {
  const cards = workspace[list] as CardBase[] | undefined;
  if (!cards) return workspace;
  const next: Workspace = { ...workspace, [list]: cards.filter((card) => card.id !== id) };
  if (list !== 'apis' || !workspace.schedules) return next;
  next.schedules = workspace.schedules.map((schedule) => {
    if (schedule.api?.card !== id) return schedule;
    const { api: _dropped, ...rest } = schedule;
    return rest;
  });
  return next;
}
