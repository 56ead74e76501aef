// One workspace drawn as a node graph: its instances and the cards of every
// registered kind as nodes, its links and card links as edges. Gestures go to
// the workspace through the canvas and card actions.
import {
  applyNodeChanges,
  Background,
  BackgroundVariant,
  ConnectionMode,
  Controls,
  MiniMap,
  ReactFlow,
  type Connection,
  type Node,
  type OnConnectEnd,
  type NodeChange,
  type NodeTypes,
  type ReactFlowInstance,
} from '@xyflow/react';
import { viewportAtRest } from '../../core/canvas/viewport_rest';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { linkCard, linkCards, moveCard, resizeCard } from '../../core/actions/card_actions';
import { linkMemory, moveMemoryCard, openMemoryPanel } from '../../core/actions/memory_actions';
import { commitInstances, raiseOnCanvas, storeViewport } from '../../core/actions/canvas_actions';
import { droppedOnNode, joined } from '../../core/canvas/connection';
import { connectLink, removeLink } from '../../core/links/link_actions';
import { cardPages } from '../../core/memory/memory_model';
import { cardNodeId, cardNodeType, cardOfNodeId, cardsOf, edgeRef, MEMORY_NODE_ID } from '../../core/model/cards';
import type { Viewport, Workspace } from '../../core/model/types';
import { NEW_INSTANCE_SIZE } from '../../core/model/workspace';
import { activeWorkspace } from '../../core/state/app_store';
import { accentPalette } from '../../core/model/theme';
import { useApp, useAppStore } from '../app_context';
import { cardView, registeredCardKinds, registryVersion } from '../cards/card_registry';
import { lazyView } from '../common/lazy_view';
import { InstanceNodeView } from './instance_node_view';
import { MemoryNode } from '../memory/MemoryNode';
import { useAgentAlerts } from '../notifications/agent_alerts';
import { CornerNotices } from '../notifications/CornerNotices';
import { flowEdges } from './canvas_edges';
import { CANVAS_LOOK, FIT_ALL, FOCUS_FIT, MINIMAP_SIZE, ZOOM_RANGE } from './canvas_look';
import { flowNodes, type CanvasNode } from './canvas_nodes';
import { CANVAS_LABELS } from './canvas_texts';
import { ExpansionContext } from '../common/expansion';
import { LinkEdgeView } from './LinkEdgeView';
import { withAnchors } from '../common/NodeAnchors';
import { finishedChanges } from './node_changes';
import { revealViewport } from './reveal';
import { isTypingTarget } from '../common/typing_target';
import { useCanvasAgents } from './use_canvas_agents';

const EDGE_TYPES = { link: LinkEdgeView };
// The memory panel loads the first time it opens; an empty panel frame stands in.
const MemoryPanel = lazyView(
  () => import('../memory/MemoryPanel').then((module) => module.MemoryPanel),
  () => <aside className="side-panel card-panel link-panel memory-panel" aria-label="Memória do workspace" />,
);
// A link's panel loads the first time a link is chosen; an empty panel frame stands in.
const LinkPanel = lazyView(
  () => import('../links/LinkPanel').then((module) => module.LinkPanel),
  () => <aside className="side-panel nodrag nopan nowheel" />,
);
// The canvas heading lies over the top of the canvas; an expanded node starts below it.
const HEADING_HEIGHT = 85;
// The view while a node is expanded.
const EXPANDED_VIEW = { x: 0, y: 0, zoom: 1 };
// Clicks on these inside a node are the node's own.
const NODE_CONTROLS = 'button, input, textarea, select, a, label';

// One object per set of registered kinds: the canvas redraws every node when it changes.
let nodeTypes = { version: -1, types: {} as NodeTypes };
function nodeTypesNow(): NodeTypes {
  if (nodeTypes.version === registryVersion()) return nodeTypes.types;
  const types: NodeTypes = { terminal: InstanceNodeView, memory: MemoryNode };
  for (const kind of registeredCardKinds()) types[cardNodeType(kind.list)] = (kind.edge ? withAnchors(kind.node) : kind.node) as NodeTypes[string];
  nodeTypes = { version: registryVersion(), types };
  return types;
}

export function WorkspaceCanvas({ workspace, active }: { workspace: Workspace; active: boolean }) {
  const store = useAppStore();
  const theme = useApp((state) => state.theme);
  const accent = useApp((state) => state.accent);
  const focusRequest = useApp((state) => state.focusRequest);
  const kindsVersion = registryVersion();
  const [nodes, setNodes] = useState<CanvasNode[]>(() => flowNodes(workspace, []));
  const [expandedId, setExpandedId] = useState<string | null>(null);
  const [follow, setFollow] = useState(true);
  const [picked, setPicked] = useState<string | null>(null);
  const [linking, setLinking] = useState(false);
  const [flow, setFlow] = useState<ReactFlowInstance<CanvasNode> | null>(null);
  // Below the usual smallest zoom only while "Enquadrar" put the view there.
  const [zoomFloor, setZoomFloor] = useState(() => Math.min(ZOOM_RANGE.min, workspace.viewport?.zoom ?? 1));
  const frame = useRef<HTMLDivElement>(null);
  const workspaceId = workspace.id;
  useAgentAlerts(workspace, active);
  const shownWorkspace = useApp((state) => activeWorkspace(state).id === workspaceId);
  const selectedLink = useApp((state) => workspace.edges.find((edge) => edge.id === state.selectedLink));
  const selectedCard = useApp((state) => state.selectedCard);
  const memoryPanelOpen = useApp((state) => state.memoryPanelOpen);
  const memoryPages = useApp((state) => (workspace.memory ? cardPages(workspace.memory, state.memoryOverview) : null));
  const memoryOnline = useApp((state) => state.memoryOverview?.online ?? true);
  const memoryInfo = useMemo(() => ({ pages: memoryPages, online: memoryOnline }), [memoryPages, memoryOnline]);

  const agents = useCanvasAgents({ workspace, active, expandedId, follow }, setExpandedId);
  const expand = useCallback(
    (id: string | null) => {
      if (id) agents.expanded(id);
      setExpandedId(id);
    },
    [agents],
  );

  // The latest nodes, for changes that arrive between renders.
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  useEffect(() => setNodes((previous) => flowNodes(workspace, previous, memoryInfo)), [workspace, kindsVersion, memoryInfo]);

  // An expanded node that disappears is restored.
  useEffect(() => {
    if (expandedId && !nodes.some((node) => node.id === expandedId)) setExpandedId(null);
  }, [nodes, expandedId]);

  const onNodesChange = useCallback(
    (changes: NodeChange<CanvasNode>[]) => {
      const kept = expandedId ? changes.filter((change) => change.type !== 'position' && change.type !== 'dimensions') : changes;
      if (!kept.length) return;
      const next = applyNodeChanges(kept, nodesRef.current);
      nodesRef.current = next;
      setNodes(next);
      const done = finishedChanges(kept, next, (list) => cardView(list)?.size !== undefined);
      for (const { list, id, position, size } of done.cards) {
        if (size) resizeCard(store, workspaceId, list, id, size);
        moveCard(store, workspaceId, list, id, position);
      }
      if (done.memory) moveMemoryCard(store, workspaceId, done.memory);
      if (done.instances) commitInstances(store, workspaceId, next.filter((node) => node.type === 'terminal'));
      // A node the hand picks comes to the front and stays there.
      const chosen = kept.flatMap((change) => (change.type === 'select' && change.selected ? [change.id] : []));
      if (chosen.length) raiseOnCanvas(store, workspaceId, chosen);
    },
    [expandedId, store, workspaceId],
  );

  const onConnect = useCallback(
    (connection: Connection) => {
      const ends = joined(connection);
      if (ends.kind === 'instances') connectLink(store, workspaceId, connection);
      else if (ends.kind === 'memory') linkMemory(store, workspaceId, ends.instanceId, ends.anchor);
      else if (ends.kind === 'card') linkCard(store, workspaceId, ends.list, ends.cardId, ends.instanceId, ends.anchor);
      else if (ends.kind === 'cards') linkCards(store, workspaceId, ends.source, ends.target);
    },
    [store, workspaceId],
  );

  // A link let go anywhere over another node joins it, not only over an anchor.
  const onConnectEnd = useCallback<OnConnectEnd>(
    (event, state) => {
      setLinking(false);
      if (state.isValid || !state.fromNode || !state.fromHandle) return;
      const point = 'changedTouches' in event ? event.changedTouches[0] : event;
      if (!point) return;
      const under = document
        .elementsFromPoint(point.clientX, point.clientY)
        .map((element) => element.closest<HTMLElement>('.react-flow__node'))
        .find((node) => node && frame.current?.contains(node));
      const target = under?.dataset.id ? { node: under.dataset.id, rect: under.getBoundingClientRect() } : null;
      const connection = droppedOnNode({ node: state.fromNode.id, handle: state.fromHandle.id ?? null }, target, { x: point.clientX, y: point.clientY });
      if (connection) onConnect(connection);
    },
    [onConnect],
  );

  // A card with a panel opens it; a card edge opens its card's.
  const openCardPanel = useCallback(
    (nodeId: string) => {
      if (nodeId === MEMORY_NODE_ID) return openMemoryPanel(store);
      const card = cardOfNodeId(nodeId);
      if (card && cardView(card.list)?.panel) store.setState({ selectedCard: card, selectedLink: null, memoryPanelOpen: false });
    },
    [store],
  );
  const pickEdge = useCallback(
    (id: string, source: string) => {
      setPicked(id);
      if (edgeRef(id).kind === 'link') store.setState({ selectedLink: id, memoryPanelOpen: false });
      else openCardPanel(source);
    },
    [store, openCardPanel],
  );
  const onNodeClick = useCallback(
    (event: MouseEvent, node: Node) => {
      setPicked(null);
      if (event.target instanceof Element && event.target.closest(NODE_CONTROLS)) return;
      openCardPanel(node.id);
    },
    [openCardPanel],
  );

  const toggle = useCallback((id: string) => expand(expandedId === id ? null : id), [expand, expandedId]);
  const toggleFollow = useCallback(() => setFollow((on) => !on), []);
  const expansion = useMemo(() => ({ expandedId, toggle, follow, toggleFollow }), [expandedId, toggle, follow, toggleFollow]);

  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      // Shift+Escape restores from anywhere; Escape alone where it is not typed into.
      if (event.key === 'Escape' && expandedId && (event.shiftKey || !isTypingTarget(event.target))) {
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

  // Moves the view, when needed, so that a node shows whole below the canvas
  // heading and left of `right` pixels taken by a side panel.
  const reveal = useCallback(
    (id: string, right = 0) => {
      const target = nodesRef.current.find((node) => node.id === id);
      if (!flow || !frame.current || !target) return;
      const { clientWidth, clientHeight } = frame.current;
      const area = { x: 0, y: HEADING_HEIGHT, width: clientWidth - right, height: clientHeight - HEADING_HEIGHT };
      const size = {
        width: target.width ?? target.measured?.width ?? NEW_INSTANCE_SIZE.width,
        height: target.height ?? target.measured?.height ?? NEW_INSTANCE_SIZE.height,
      };
      const next = revealViewport(flow.getViewport(), { ...target.position, ...size }, area, ZOOM_RANGE.min);
      if (next) void flow.setViewport(next, { duration: FOCUS_FIT.duration });
    },
    [flow],
  );

  const memoryPanel = !selectedLink && memoryPanelOpen ? workspace.memory : undefined;
  const panelCard = selectedCard && !selectedLink && !memoryPanel ? cardsOf(workspace, selectedCard.list).find((card) => card.id === selectedCard.id) : undefined;
  const Panel = panelCard ? cardView(selectedCard!.list)?.panel : undefined;
  // A card whose panel opens over it moves out from under the panel, once both
  // are drawn: a new card's node and a panel's view may load after the panel opens.
  const panelNode = Panel ? cardNodeId(selectedCard!.list, panelCard!.id) : memoryPanel ? MEMORY_NODE_ID : null;
  const unrevealed = useRef<string | null>(null);
  useEffect(() => {
    unrevealed.current = panelNode;
  }, [panelNode]);
  useEffect(() => {
    if (!active || !unrevealed.current || expandedId) return;
    const panelWidth = frame.current?.querySelector<HTMLElement>('.side-panel')?.offsetWidth ?? 0;
    if (!panelWidth || !nodes.some((node) => node.id === unrevealed.current)) return;
    reveal(unrevealed.current, panelWidth);
    unrevealed.current = null;
  }, [active, panelNode, expandedId, nodes, reveal]);

  // A focus request: the expanded view switches to the target (unless soft);
  // otherwise the target becomes the only selection and the view fits it. A
  // reveal only moves the view, and only when the target is out of it.
  const handledRequest = useRef(focusRequest?.request ?? 0);
  useEffect(() => {
    if (!focusRequest || !flow || !active || focusRequest.request === handledRequest.current) return;
    const target = nodes.find((node) => node.id === focusRequest.id);
    if (!target) return;
    handledRequest.current = focusRequest.request;
    if (focusRequest.reveal) {
      if (!expandedId) reveal(target.id);
      return;
    }
    if (expandedId) {
      if (!focusRequest.soft) expand(focusRequest.id);
      return;
    }
    setNodes((current) => current.map((node) => ({ ...node, selected: node.id === focusRequest.id })));
    // A card whose panel opens with it is placed beside the panel instead.
    if (focusRequest.id !== panelNode) void flow.fitView({ nodes: [{ id: focusRequest.id }], ...FOCUS_FIT });
  }, [focusRequest, flow, active, nodes, expandedId, expand, reveal, panelNode]);

  const palette = accentPalette(theme, accent);
  const edges = useMemo(
    () => flowEdges(workspace, { picked, lit: agents.lit, arrow: palette.edge, onPick: pickEdge }),
    [workspace, picked, agents.lit, palette.edge, pickEdge],
  );
  // A picked edge that disappears is unpicked.
  useEffect(() => {
    if (picked && !edges.some((edge) => edge.id === picked)) setPicked(null);
  }, [edges, picked]);

  // An expanded node shows at full size: the view moves to the origin at zoom 1
  // (where the node is laid over the visible part) and back when it is restored.
  const viewBeforeExpanding = useRef<Viewport | null>(null);
  const expandedNow = useRef(expandedId);
  expandedNow.current = expandedId;
  useLayoutEffect(() => {
    if (!flow) return;
    if (expandedId && !viewBeforeExpanding.current) {
      viewBeforeExpanding.current = flow.getViewport();
      void flow.setViewport(EXPANDED_VIEW);
    } else if (!expandedId && viewBeforeExpanding.current) {
      void flow.setViewport(viewBeforeExpanding.current);
      viewBeforeExpanding.current = null;
    }
  }, [expandedId, flow]);

  // While a node is expanded it covers the visible part of the canvas; else the
  // cards an agent is using are marked.
  const shown = useMemo(() => {
    if (!expandedId || !flow || !frame.current) {
      const consulted = new Set(edges.filter((edge) => agents.lit.has(edge.id)).map((edge) => edge.source));
      if (!consulted.size) return nodes;
      return nodes.map((node) => (consulted.has(node.id) ? { ...node, className: 'consulting' } : node));
    }
    const { clientWidth, clientHeight } = frame.current;
    return nodes.map((node) =>
      node.id === expandedId
        ? {
            ...node,
            position: { x: 0, y: HEADING_HEIGHT },
            width: clientWidth,
            height: clientHeight - HEADING_HEIGHT,
            className: 'maximized-node',
            draggable: false,
            zIndex: 1000,
          }
        : { ...node, className: 'maximized-sibling', draggable: false },
    );
  }, [nodes, expandedId, flow, edges, agents.lit]);

  const look = CANVAS_LOOK[theme];
  const still = expandedId !== null;
  return (
    <ExpansionContext.Provider value={expansion}>
      <div
        ref={frame}
        className={`workspace-canvas${still ? ' workspace-maximized' : ''}${linking ? ' is-linking' : ''}`}
        hidden={!active}
      >
        <ReactFlow<CanvasNode>
          nodes={shown}
          edges={edges}
          nodeTypes={nodeTypesNow()}
          edgeTypes={EDGE_TYPES}
          onInit={setFlow}
          onNodesChange={onNodesChange}
          onConnect={onConnect}
          onConnectStart={() => setLinking(true)}
          onConnectEnd={onConnectEnd}
          onNodeClick={onNodeClick}
          onEdgeClick={(_, edge) => pickEdge(edge.id, edge.source)}
          onPaneClick={() => setPicked(null)}
          onMoveEnd={(_, viewport) => {
            // Read at the move's end: expanding moves the view before the canvas sees its new props.
            if (expandedNow.current) return;
            setZoomFloor(Math.min(ZOOM_RANGE.min, viewport.zoom));
            const rest = viewportAtRest(viewport, window.devicePixelRatio || 1);
            if (rest.x !== viewport.x || rest.y !== viewport.y) void flow?.setViewport(rest);
            storeViewport(store, workspaceId, rest);
          }}
          defaultViewport={workspace.viewport ?? { x: 0, y: 0, zoom: 1 }}
          minZoom={zoomFloor}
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
          <Controls showInteractive={false} fitViewOptions={FIT_ALL} />
          <MiniMap pannable zoomable nodeColor={look.minimapNode} maskColor={look.minimapMask} style={MINIMAP_SIZE} />
        </ReactFlow>
        {active && selectedLink && <LinkPanel workspace={workspace} link={selectedLink} />}
        {active && memoryPanel && <MemoryPanel workspace={workspace} card={memoryPanel} />}
        {active && Panel && panelCard && <Panel key={panelCard.id} workspace={workspace} card={panelCard} />}
        {shownWorkspace && <CornerNotices />}
      </div>
    </ExpansionContext.Provider>
  );
}
