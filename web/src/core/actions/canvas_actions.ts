// What the canvas's gestures change in the workspace: instance places and
// sizes, the viewport, and links between instances.
import { newId } from '../ids';
import { linkWithData, newLinkData } from '../model/link_data';
import type { InstanceNode, LinkEdge, Size, Viewport } from '../model/types';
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

export interface Connection {
  source: string;
  target: string;
  sourceHandle?: string | null;
  targetHandle?: string | null;
}

// A new link between two instances; a link that already joins them in the
// same direction, or one from an instance to itself, is not added.
export function connectInstances(store: AppStore, workspaceId: string, connection: Connection): void {
  if (connection.source === connection.target) return;
  updateWorkspace(store, workspaceId, (workspace) => {
    if (workspace.edges.some((edge) => edge.source === connection.source && edge.target === connection.target))
      return workspace;
    const edge = linkWithData(
      {
        id: newId(),
        source: connection.source,
        target: connection.target,
        sourceHandle: connection.sourceHandle ?? 'right',
        targetHandle: connection.targetHandle ?? 'left',
        type: 'link',
        data: newLinkData(),
      } as LinkEdge,
      {},
    );
    return { ...workspace, edges: [...workspace.edges, edge] };
  });
}

export function removeLink(store: AppStore, workspaceId: string, linkId: string): void {
  updateWorkspace(store, workspaceId, (workspace) => ({
    ...workspace,
    edges: workspace.edges.filter((edge) => edge.id !== linkId),
  }));
  if (store.getState().selectedLink === linkId) store.setState({ selectedLink: null });
}
