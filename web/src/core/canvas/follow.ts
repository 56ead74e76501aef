// Following an expanded agent: the flow it works on, and where the expanded
// view goes when that work is handed along a link.
import type { AgentEvent } from '../commands/events';
import type { Workspace } from '../model/types';

export interface FollowState {
  // Instance id to the root id of its last task.
  roots: Record<string, string>;
  // The flow of the instance followed now.
  root: string | null;
}

export const FOLLOW_START: FollowState = { roots: {}, root: null };

// The flow of an instance as it is expanded.
export const followExpanded = (state: FollowState, instanceId: string): FollowState => ({
  ...state,
  root: state.roots[instanceId] ?? null,
});

export interface FollowView {
  // The expanded node, if any.
  expandedId: string | null;
  // Follow is on and the canvas is on screen.
  following: boolean;
  workspace: Workspace;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

// One agent event: the flows remembered, and the instance the expanded view
// moves to, when the event moves it.
export function followEvent(state: FollowState, event: AgentEvent, view: FollowView): { state: FollowState; expand: string | null } {
  const { expandedId, following, workspace } = view;
  const root = text(event.payload.rootId);
  if (event.kind === 'task') {
    if (!root) return { state, expand: null };
    const roots = { ...state.roots, [event.instanceId]: root };
    return { state: { roots, root: event.instanceId === expandedId ? root : state.root }, expand: null };
  }
  if (event.kind !== 'delivery' || !expandedId || !following) return { state, expand: null };
  const target = event.instanceId;
  if (target === expandedId || !workspace.nodes.some((node) => node.id === target)) return { state, expand: null };
  const stage = text(event.payload.stage);
  const link = workspace.edges.find((edge) => edge.id === event.linkId);
  const sameFlow = root !== '' && root === state.root;
  const role = workspace.nodes.find((node) => node.id === expandedId)?.data.role;
  // A reviewer or tester stays with its own part of the flow.
  const ownStage = (stage === 'revisão' && role === 'Revisor') || (stage.startsWith('testes') && role === 'Testador');
  if (sameFlow && ownStage) return { state, expand: null };
  const moves = sameFlow || link?.source === expandedId || (stage.startsWith('correção') && link?.target === expandedId);
  if (!moves) return { state, expand: null };
  return { state: { ...state, root: root || state.root }, expand: target };
}
