// One workspace drawn as a node graph: its instances as nodes, its links as
// edges. Gestures go to the workspace through the canvas actions.
import {
  applyNodeChanges,
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  MarkerType,
  MiniMap,
  ReactFlow,
  type Edge,
  type NodeChange,
  type ReactFlowInstance,
} from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { commitInstances, storeViewport } from '../../core/actions/canvas_actions';
import { connectLink, removeLink } from '../../core/links/link_actions';
import type { Workspace } from '../../core/model/types';
import { NEW_INSTANCE_SIZE } from '../../core/model/workspace';
import { activeWorkspace } from '../../core/state/app_store';
import { accentPalette } from '../../core/theme';
import { useApp, useAppStore } from '../app_context';
import { InstanceNode, type InstanceFlowNode } from '../instance/InstanceNode';
import { LinkPanel } from '../links/LinkPanel';
import { useAgentAlerts } from '../notifications/agent_alerts';
import { CornerNotices } from '../notifications/CornerNotices';
import { CANVAS_LOOK, FOCUS_FIT, ZOOM_RANGE } from './canvas_look';
import { CANVAS_LABELS, INSTANCE_ROLE, LINK_ROLE, linkLabel } from './canvas_texts';
import { ExpansionContext } from './expansion';
import { LinkEdgeView } from './LinkEdgeView';
import { revealViewport } from './reveal';
import { isTypingTarget } from './typing_target';

const NODE_TYPES = { terminal: InstanceNode };
const EDGE_TYPES = { link: LinkEdgeView };
const ARROW_SIZE = 16;
// The canvas heading lies over the top of the canvas; an expanded node starts below it.
const HEADING_HEIGHT = 85;

// A change is finished when its drag or resize ended; a selection never is.
function finished(change: NodeChange<InstanceFlowNode>): boolean {
  if (change.type === 'select') return false;
  if (change.type === 'position') return change.dragging === false;
  if (change.type === 'dimensions') return change.resizing === false;
  return true;
}

function flowNodes(workspace: Workspace, previous: InstanceFlowNode[]): InstanceFlowNode[] {
  const kept = new Map(previous.map((node) => [node.id, node]));
  return workspace.nodes.map((node) => {
    const before = kept.get(node.id);
    return {
      id: node.id,
      type: 'terminal',
      dragHandle: '.terminal-drag',
      position: node.position,
      width: node.style?.width,
      height: node.style?.height,
      data: node.data,
      ariaLabel: node.data.name,
      domAttributes: INSTANCE_ROLE,
      selected: before?.selected ?? false,
      measured: before?.measured,
    };
  });
}

export function WorkspaceCanvas({ workspace, active }: { workspace: Workspace; active: boolean }) {
  const store = useAppStore();
  const theme = useApp((state) => state.theme);
  const accent = useApp((state) => state.accent);
  const focusRequest = useApp((state) => state.focusRequest);
  const [nodes, setNodes] = useState<InstanceFlowNode[]>(() => flowNodes(workspace, []));
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [linking, setLinking] = useState(false);
  const [flow, setFlow] = useState<ReactFlowInstance<InstanceFlowNode> | null>(null);
  const frame = useRef<HTMLDivElement>(null);
  const workspaceId = workspace.id;
  useAgentAlerts(workspace, active);
  const shownWorkspace = useApp((state) => activeWorkspace(state).id === workspaceId);
  const selectedLink = useApp((state) => workspace.edges.find((edge) => edge.id === state.selectedLink));
  const pickLink = useCallback(
    (id: string) => {
      setPicked(id);
      store.setState({ selectedLink: id });
    },
    [store],
  );

  // The latest nodes, for changes that arrive between renders.
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  useEffect(() => setNodes((previous) => flowNodes(workspace, previous)), [workspace]);

  // An expanded node that disappears is restored; a picked edge that does, unpicked.
  useEffect(() => {
    if (expandedId && !workspace.nodes.some((node) => node.id === expandedId)) setExpandedId(null);
    if (picked && !workspace.edges.some((edge) => edge.id === picked)) setPicked(null);
  }, [workspace, expandedId, picked]);

  const onNodesChange = useCallback(
    (changes: NodeChange<InstanceFlowNode>[]) => {
      const kept = expandedId ? changes.filter((change) => change.type !== 'position' && change.type !== 'dimensions') : changes;
      if (!kept.length) return;
      const next = applyNodeChanges(kept, nodesRef.current);
      nodesRef.current = next;
      setNodes(next);
      if (kept.some(finished)) commitInstances(store, workspaceId, next);
    },
    [expandedId, store, workspaceId],
  );

  const toggle = useCallback((id: string) => setExpandedId((current) => (current === id ? null : id)), []);
  const expansion = useMemo(() => ({ expandedId, toggle }), [expandedId, toggle]);

  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && event.shiftKey && expandedId) {
        event.preventDefault();
        setExpandedId(null);
      } else if (event.key === 'Delete' && picked && !isTypingTarget(event.target)) {
        setPicked(null);
        removeLink(store, workspaceId, picked);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active, expandedId, picked, store, workspaceId]);

  // A focus request: the expanded view switches to the target (unless soft);
  // otherwise the target becomes the only selection and the view fits it. A
  // reveal only moves the view, and only when the target is out of it.
  const handledRequest = useRef(focusRequest?.request ?? 0);
  useEffect(() => {
    if (!focusRequest || !flow || !active || focusRequest.request === handledRequest.current) return;
    const target = workspace.nodes.find((node) => node.id === focusRequest.id);
    if (!target) return;
    handledRequest.current = focusRequest.request;
    if (focusRequest.reveal) {
      if (expandedId || !frame.current) return;
      const { clientWidth, clientHeight } = frame.current;
      const area = { x: 0, y: HEADING_HEIGHT, width: clientWidth, height: clientHeight - HEADING_HEIGHT };
      const box = { ...target.position, ...(target.style ?? NEW_INSTANCE_SIZE) };
      const next = revealViewport(flow.getViewport(), box, area, ZOOM_RANGE.min);
      if (next) void flow.setViewport(next, { duration: FOCUS_FIT.duration });
      return;
    }
    if (expandedId) {
      if (!focusRequest.soft) setExpandedId(focusRequest.id);
      return;
    }
    setNodes((current) => current.map((node) => ({ ...node, selected: node.id === focusRequest.id })));
    void flow.fitView({ nodes: [{ id: focusRequest.id }], ...FOCUS_FIT });
  }, [focusRequest, flow, active, workspace, expandedId]);

  const palette = accentPalette(theme, accent);
  const edges: Edge[] = useMemo(() => {
    const nameOf = (id: string) => workspace.nodes.find((node) => node.id === id)?.data.name ?? '';
    return workspace.edges.map((edge) => ({
      id: edge.id,
      source: edge.source,
      target: edge.target,
      sourceHandle: edge.sourceHandle ?? 'right',
      targetHandle: edge.targetHandle ?? 'left',
      type: 'link',
      label: edge.label,
      ariaLabel: linkLabel(nameOf(edge.source), nameOf(edge.target)),
      domAttributes: LINK_ROLE,
      animated: edge.animated,
      className: edge.id === picked ? 'picked' : undefined,
      data: { onPick: () => pickLink(edge.id) },
      markerEnd: { type: MarkerType.ArrowClosed, width: ARROW_SIZE, height: ARROW_SIZE, color: palette.edge },
    }));
  }, [workspace.edges, workspace.nodes, picked, palette.edge, pickLink]);

  // While a node is expanded it covers the visible part of the canvas.
  const shown = useMemo(() => {
    if (!expandedId || !flow || !frame.current) return nodes;
    const { x, y, zoom } = flow.getViewport();
    const { clientWidth, clientHeight } = frame.current;
    return nodes.map((node) =>
      node.id === expandedId
        ? {
            ...node,
            position: { x: -x / zoom, y: (HEADING_HEIGHT - y) / zoom },
            width: clientWidth / zoom,
            height: (clientHeight - HEADING_HEIGHT) / zoom,
            className: 'maximized-node',
            draggable: false,
            zIndex: 1000,
          }
        : { ...node, className: 'maximized-sibling', draggable: false },
    );
  }, [nodes, expandedId, flow]);

  const look = CANVAS_LOOK[theme];
  const still = expandedId !== null;
  return (
    <ExpansionContext.Provider value={expansion}>
      <div
        ref={frame}
        className={`workspace-canvas${still ? ' workspace-maximized' : ''}${linking ? ' is-linking' : ''}`}
        hidden={!active}
      >
        <ReactFlow<InstanceFlowNode>
          nodes={shown}
          edges={edges}
          nodeTypes={NODE_TYPES}
          edgeTypes={EDGE_TYPES}
          onInit={setFlow}
          onNodesChange={onNodesChange}
          onConnect={(connection) => connectLink(store, workspaceId, connection)}
          onConnectStart={() => setLinking(true)}
          onConnectEnd={() => setLinking(false)}
          onNodeClick={() => setPicked(null)}
          onEdgeClick={(_, edge) => pickLink(edge.id)}
          onPaneClick={() => setPicked(null)}
          onMoveEnd={(_, viewport) => !still && storeViewport(store, workspaceId, viewport)}
          defaultViewport={workspace.viewport ?? { x: 0, y: 0, zoom: 1 }}
          minZoom={ZOOM_RANGE.min}
          maxZoom={ZOOM_RANGE.max}
          connectionMode={ConnectionMode.Loose}
          deleteKeyCode={null}
          panOnDrag={!still}
          zoomOnScroll={!still}
          zoomOnPinch={!still}
          zoomOnDoubleClick={!still}
          autoPanOnNodeDrag={!still}
          autoPanOnConnect={!still}
          colorMode={theme === 'light' ? 'light' : 'dark'}
          proOptions={{ hideAttribution: true }}
          ariaLabelConfig={CANVAS_LABELS}
        >
          <Background variant={BackgroundVariant.Dots} gap={24} size={1} color={look.dots} />
          <Controls showInteractive={false} />
          <MiniMap pannable zoomable nodeColor={look.minimapNode} maskColor={look.minimapMask} />
        </ReactFlow>
        {active && selectedLink && <LinkPanel workspace={workspace} link={selectedLink} />}
        {shownWorkspace && <CornerNotices />}
      </div>
    </ExpansionContext.Provider>
  );
}
