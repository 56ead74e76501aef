// What the canvas's gestures change in the workspace: instance places and
// sizes, the viewport, and which nodes lie in front.
import { canvasNodeIds, canvasRecordId } from '../model/cards';
import type { InstanceNode, Size, Viewport } from '../model/types';
import { updateWorkspace, type AppStore } from '../state/app_store';

// A node as the canvas holds it after a move or a resize.
export interface PlacedNode {
  id: string;
  position: { x: number; y: number };
  width?: number;
  height?: number;
}

// The stored instances with the canvas's positions and sizes (whole pixels).
export function instancesPlaced(stored: InstanceNode[], placed: PlacedNode[]): InstanceNode[] {
  const byId = new Map(placed.map((node) => [node.id, node]));
  return stored.map((node) => {
    const place = byId.get(node.id);
    if (!place) return node;
    const style: Size | undefined =
      place.width && place.height ? { width: Math.round(place.width), height: Math.round(place.height) } : node.style;
    return { ...node, position: { ...place.position }, ...(style ? { style } : {}) };
  });
}

export function commitInstances(store: AppStore, workspaceId: string, placed: PlacedNode[]): void {
  updateWorkspace(store, workspaceId, (workspace) => ({ ...workspace, nodes: instancesPlaced(workspace.nodes, placed) }));
}

export function storeViewport(store: AppStore, workspaceId: string, viewport: Viewport): void {
  updateWorkspace(store, workspaceId, (workspace) => ({ ...workspace, viewport }));
}

// Nodes the user brought forward stay in front, the last one on top, until
// another comes over them; records that are gone leave the stack.
export function raiseOnCanvas(store: AppStore, workspaceId: string, nodeIds: string[]): void {
  const raised = nodeIds.map(canvasRecordId);
  updateWorkspace(store, workspaceId, (workspace) => {
    const present = canvasNodeIds(workspace);
    const before = workspace.stack ?? [];
    const stack = [...before.filter((id) => !raised.includes(id)), ...raised].filter((id) => present.has(id));
    const same = stack.length === before.length && stack.every((id, index) => id === before[index]);
    return same ? workspace : { ...workspace, stack };
  });
}
