// The canvas's nodes from the workspace record: the instances, then the cards
// of every registered kind in list order (later ones drawn on top). A node
// whose record did not change is the same object as before, so the canvas
// redraws only what changed.
import type { Node } from '@xyflow/react';
import { cardNodeId, cardNodeType, CARD_KINDS, cardsOf } from '../../core/model/cards';
import type { CardBase, InstanceData, Workspace } from '../../core/model/types';
import { cardView, type CardFlowNode, type CardNodeData } from '../cards/card_registry';
import type { InstanceFlowNode } from '../instance/InstanceNode';
import { INSTANCE_ROLE } from './canvas_texts';

export type CanvasNode = InstanceFlowNode | CardFlowNode;

const isCard = (node: CanvasNode | undefined): node is CardFlowNode => node !== undefined && node.type !== 'terminal';

// The record a node was built from, to tell whether it changed.
const sources = new WeakMap<CanvasNode, unknown>();

function instanceNodes(workspace: Workspace, kept: Map<string, CanvasNode>): InstanceFlowNode[] {
  return workspace.nodes.map((node) => {
    const before = kept.get(node.id) as InstanceFlowNode | undefined;
    if (before && sources.get(before) === node) return before;
    const built: InstanceFlowNode = {
      id: node.id,
      type: 'terminal',
      dragHandle: '.terminal-drag',
      position: node.position,
      width: node.style?.width,
      height: node.style?.height,
      data: node.data as InstanceData,
      ariaLabel: node.data.name,
      domAttributes: INSTANCE_ROLE,
      selected: before?.selected ?? false,
      measured: before?.measured,
    };
    sources.set(built, node);
    return built;
  });
}

function cardNodes(workspace: Workspace, kept: Map<string, CanvasNode>): CardFlowNode[] {
  const instances = new Set(workspace.nodes.map((node) => node.id));
  return CARD_KINDS.flatMap(({ list }) => {
    const view = cardView(list);
    if (!view) return [];
    return cardsOf(workspace, list).map((card: CardBase) => {
      const id = cardNodeId(list, card.id);
      const linked = card.links.filter((instance) => instances.has(instance)).length;
      const before = kept.get(id);
      if (isCard(before) && sources.get(before) === card && before.data.linked === linked) return before;
      const size = view.size ? (card.size ?? view.size.initial) : undefined;
      const data: CardNodeData = { card, workspaceId: workspace.id, list, linked };
      const built: CardFlowNode = {
        id,
        type: cardNodeType(list),
        position: card.position,
        ...(view.dragHandle ? { dragHandle: view.dragHandle } : {}),
        ...(size ? { width: size.width, height: size.height } : {}),
        data,
        selected: before?.selected ?? false,
        measured: before?.measured,
      };
      sources.set(built, card);
      return built;
    });
  });
}

export function flowNodes(workspace: Workspace, previous: readonly Node[]): CanvasNode[] {
  const kept = new Map(previous.map((node) => [node.id, node as CanvasNode]));
  return [...instanceNodes(workspace, kept), ...cardNodes(workspace, kept)];
}
