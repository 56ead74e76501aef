// The canvas's edges from the workspace record: links between instances, the
// memory card's, then the links of every registered card kind that draws edges, each with its
// kind's class and label; lit and picked edges marked.
import { MarkerType, type Edge } from '@xyflow/react';
import { cardEdgeId, cardNodeId, CARD_KINDS, cardsOf, cardTitle, MEMORY_NODE_ID, memoryEdgeId, scheduleApiEdgeId } from '../../core/model/cards';
import type { Workspace } from '../../core/model/types';
import { cardView } from '../cards/card_registry';
import { LINK_ROLE, linkLabel } from './canvas_texts';

const ARROW_SIZE = 16;

export interface EdgeLook {
  picked: string | null;
  lit: ReadonlySet<string>;
  // The accent palette's edge colour, for the arrows of instance links.
  arrow: string;
  onPick: (edgeId: string, source: string) => void;
}

const classes = (...names: (string | false | undefined)[]) => names.filter(Boolean).join(' ') || undefined;

export function flowEdges(workspace: Workspace, { picked, lit, arrow, onPick }: EdgeLook): Edge[] {
  const names = new Map(workspace.nodes.map((node) => [node.id, node.data.name]));
  const links: Edge[] = workspace.edges.map((edge) => ({
    id: edge.id,
    source: edge.source,
    target: edge.target,
    sourceHandle: edge.sourceHandle ?? 'right',
    targetHandle: edge.targetHandle ?? 'left',
    type: 'link',
    label: edge.label,
    ariaLabel: linkLabel(names.get(edge.source) ?? '', names.get(edge.target) ?? ''),
    domAttributes: LINK_ROLE,
    animated: edge.animated,
    className: classes(edge.id === picked && 'picked'),
    data: { onPick: () => onPick(edge.id, edge.source) },
    markerEnd: { type: MarkerType.ArrowClosed, width: ARROW_SIZE, height: ARROW_SIZE, color: arrow },
  }));
  const memory = workspace.memory;
  const memoryLinks: Edge[] = Object.entries(memory?.links ?? {})
    .filter(([instance]) => names.has(instance))
    .map(([instance, access]) => {
      const id = memoryEdgeId(instance);
      const anchor = memory?.anchors?.[instance];
      return {
        id,
        source: MEMORY_NODE_ID,
        target: instance,
        sourceHandle: anchor?.card ?? 'right',
        targetHandle: anchor?.node ?? 'left',
        type: 'link',
        label: access === 'write' ? 'lê e grava' : 'lê',
        ariaLabel: linkLabel('Memória', names.get(instance)!),
        domAttributes: LINK_ROLE,
        className: classes('memory-edge', access, lit.has(id) && 'consulting', id === picked && 'picked'),
        data: { onPick: () => onPick(id, MEMORY_NODE_ID) },
      };
    });
  const cardLinks: Edge[] = CARD_KINDS.flatMap(({ list }) => {
    const view = cardView(list);
    const look = view?.edge;
    if (!look) return [];
    return cardsOf(workspace, list).flatMap((card) =>
      card.links
        .filter((instance) => names.has(instance))
        .map((instance) => {
          const id = cardEdgeId(card.id, instance);
          const anchor = card.anchors?.[instance];
          const source = cardNodeId(list, card.id);
          return {
            id,
            source,
            target: instance,
            sourceHandle: anchor?.card ?? 'right',
            targetHandle: anchor?.node ?? 'left',
            type: 'link',
            label: look.label(card),
            ariaLabel: linkLabel(cardTitle(card, view.catalogue.name), names.get(instance)!),
            domAttributes: LINK_ROLE,
            className: classes(look.className, lit.has(id) && 'consulting', id === picked && 'picked'),
            data: { onPick: () => onPick(id, source) },
          };
        }),
    );
  });
  // A schedule requesting from an API card.
  const apis = new Map((workspace.apis ?? []).map((card) => [card.id, card]));
  const requests: Edge[] = (workspace.schedules ?? [])
    .filter((schedule) => schedule.api && apis.has(schedule.api.card))
    .map((schedule) => {
      const id = scheduleApiEdgeId(schedule.id);
      const source = cardNodeId('schedules', schedule.id);
      return {
        id,
        source,
        target: cardNodeId('apis', schedule.api!.card),
        sourceHandle: 'right',
        targetHandle: 'left',
        type: 'link',
        label: 'requisita',
        ariaLabel: linkLabel(cardTitle(schedule, 'Agendamento'), cardTitle(apis.get(schedule.api!.card)!, 'API')),
        domAttributes: LINK_ROLE,
        className: classes('edge-schedule-api', id === picked && 'picked'),
        data: { onPick: () => onPick(id, source) },
      };
    });
  return [...links, ...memoryLinks, ...cardLinks, ...requests];
}
