// The canvas's nodes from the workspace record: the instances, the memory card,
// then the cards of every registered kind in list order (later ones drawn on
// top), under the nodes of the workspace's stack in its order. A node whose
// record and place in the stack did not change is the same object as before,
// so the canvas redraws only what changed.
import type { Node } from '@xyflow/react';
import { accessCounts } from '../../core/memory/memory_model';
import { canvasNodeIds, cardNodeId, cardNodeType, CARD_KINDS, cardsOf, MEMORY_NODE_ID } from '../../core/model/cards';
import type { CardBase, InstanceData, Workspace } from '../../core/model/types';
import { cardView, type CardFlowNode, type CardNodeData } from '../cards/card_registry';
import type { InstanceFlowNode } from '../instance/InstanceNode';
import type { MemoryFlowNode, MemoryNodeData } from '../memory/MemoryNode';
import { INSTANCE_ROLE } from './canvas_texts';

export type CanvasNode = InstanceFlowNode | CardFlowNode | MemoryFlowNode;

// What the server says of the memory card: pages null and online true while unknown.
export interface MemoryInfo {
  pages: number | null;
  online: boolean;
}

const isCard = (node: CanvasNode | undefined): node is CardFlowNode => node !== undefined && node.type !== 'terminal' && node.type !== 'memory';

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

function memoryNodes(workspace: Workspace, kept: Map<string, CanvasNode>, info: MemoryInfo): MemoryFlowNode[] {
  const memory = workspace.memory;
  if (!memory) return [];
  const data: MemoryNodeData = { project: memory.project, pages: info.pages, online: info.online, ...accessCounts(memory) };
  const before = kept.get(MEMORY_NODE_ID) as MemoryFlowNode | undefined;
  const same = before && sources.get(before) === memory && before.data.pages === data.pages && before.data.online === data.online;
  if (same) return [before];
  const built: MemoryFlowNode = {
    id: MEMORY_NODE_ID,
    type: 'memory',
    position: memory.position,
    data,
    selected: before?.selected ?? false,
    measured: before?.measured,
  };
  sources.set(built, memory);
  return [built];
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

// The canvas's z-index of each node of the stack: 1 for its bottom one and up.
function stackLevels(workspace: Workspace): Map<string, number> {
  const nodeIds = canvasNodeIds(workspace);
  const levels = new Map<string, number>();
  for (const id of workspace.stack ?? []) {
    const nodeId = nodeIds.get(id);
    if (nodeId) levels.set(nodeId, levels.size + 1);
  }
  return levels;
}

function stacked(node: CanvasNode, level: number): CanvasNode {
  if ((node.zIndex ?? 0) === level) return node;
  const placed = { ...node, zIndex: level };
  sources.set(placed, sources.get(node));
  return placed;
}

export function flowNodes(workspace: Workspace, previous: readonly Node[], memory: MemoryInfo = { pages: null, online: true }): CanvasNode[] {
  const kept = new Map(previous.map((node) => [node.id, node as CanvasNode]));
  const levels = stackLevels(workspace);
  return [...instanceNodes(workspace, kept), ...memoryNodes(workspace, kept, memory), ...cardNodes(workspace, kept)].map((node) =>
    stacked(node, levels.get(node.id) ?? 0),
  );
}
