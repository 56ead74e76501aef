// What the agents' events do on one canvas: the edge to a card an agent uses
// lights up for a moment, and an expanded agent is followed as its work moves
// along the links.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { consultedEdge, createLitEdges } from '../../core/canvas/lit_edges';
import { FOLLOW_START, followEvent, followExpanded } from '../../core/canvas/follow';
import { onAgentEvent } from '../../core/commands/events';
import type { Workspace } from '../../core/model/types';

interface CanvasView {
  workspace: Workspace;
  // Shown, with the settings closed.
  active: boolean;
  expandedId: string | null;
  follow: boolean;
}

// `moveTo` expands the node the followed work moved to.
export function useCanvasAgents(view: CanvasView, moveTo: (nodeId: string) => void) {
  const [lit, setLit] = useState<ReadonlySet<string>>(() => new Set());
  const current = useRef(view);
  current.current = view;
  const moved = useRef(moveTo);
  moved.current = moveTo;
  const follow = useRef(FOLLOW_START);

  useEffect(() => {
    const edges = createLitEdges(setLit);
    const stop = onAgentEvent((event) => {
      const { workspace, active, expandedId, follow: following } = current.current;
      if (!workspace.nodes.some((node) => node.id === event.instanceId)) return;
      if (event.kind === 'card' && typeof event.payload.card === 'string') edges.light(consultedEdge(event.payload.card, event.instanceId));
      const step = followEvent(follow.current, event, { expandedId, following: following && active, workspace });
      follow.current = step.state;
      if (step.expand) moved.current(step.expand);
    });
    return () => {
      stop();
      edges.stop();
    };
  }, []);

  // The flow an instance works on is the one followed once it is expanded.
  const expanded = useCallback((nodeId: string) => {
    follow.current = followExpanded(follow.current, nodeId);
  }, []);
  // The same object while nothing lit changes, so that what depends on it stays.
  return useMemo(() => ({ lit, expanded }), [lit, expanded]);
}
