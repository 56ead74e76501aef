// Link gestures applied to the workspace model; the coordinator graph follows
// from the model, so every change here reaches the back end on its own.
import { newId } from '../ids';
import { workspaceWithoutEdge } from '../model/card_changes';
import type { LinkData, LinkEdge, Workspace } from '../model/types';
import { updateWorkspace, type AppStore } from '../state/app_store';
import { changedLink, connectedLinks, invertedLink, type Connection } from './link_rules';

export function connectLink(store: AppStore, workspaceId: string, connection: Connection): void {
  let selected: string | null = null;
  updateWorkspace(store, workspaceId, (workspace) => {
    const next = connectedLinks(workspace.edges, connection, newId());
    selected = next.selected;
    return next.edges === workspace.edges ? workspace : { ...workspace, edges: next.edges };
  });
  if (selected) store.setState({ selectedLink: selected });
}

function withLink(workspace: Workspace, linkId: string, change: (edge: LinkEdge) => Workspace): Workspace {
  const edge = workspace.edges.find((entry) => entry.id === linkId);
  return edge ? change(edge) : workspace;
}

const replaced = (edges: LinkEdge[], next: LinkEdge) => edges.map((edge) => (edge.id === next.id ? next : edge));

export function changeLink(store: AppStore, workspaceId: string, linkId: string, patch: Partial<LinkData>): void {
  updateWorkspace(store, workspaceId, (workspace) =>
    withLink(workspace, linkId, (edge) => {
      const dataOf = (id: string) => workspace.nodes.find((node) => node.id === id)?.data;
      const { edge: next, coordinated } = changedLink(edge, patch, { source: dataOf(edge.source), target: dataOf(edge.target) });
      const nodes = coordinated.length
        ? workspace.nodes.map((node) =>
            coordinated.includes(node.id) && node.data.coordinated !== true
              ? { ...node, data: { ...node.data, coordinated: true } }
              : node,
          )
        : workspace.nodes;
      return { ...workspace, nodes, edges: replaced(workspace.edges, next) };
    }),
  );
}

export function invertLink(store: AppStore, workspaceId: string, linkId: string): void {
  updateWorkspace(store, workspaceId, (workspace) =>
    withLink(workspace, linkId, (edge) => ({ ...workspace, edges: replaced(workspace.edges, invertedLink(edge)) })),
  );
}

// Any edge of the canvas by its id: an instance link, or the card or memory
// link it draws.
export function removeLink(store: AppStore, workspaceId: string, linkId: string): void {
  updateWorkspace(store, workspaceId, (workspace) => workspaceWithoutEdge(workspace, linkId));
  if (store.getState().selectedLink === linkId) store.setState({ selectedLink: null });
}
