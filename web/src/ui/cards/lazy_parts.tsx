// A card kind's node view and side panel, each loaded the first time one is
// drawn, so that the first screen carries the code of no card. Until a node
// view arrives, the anchors the canvas draws around it hold its place (its
// links are drawn at once); an empty panel frame stands in for a panel.
import type { NodeProps } from '@xyflow/react';
import type { ComponentType } from 'react';
import { lazyView } from '../common/lazy_view';
import type { CardFlowNode, CardPanel } from './card_registry';

export const lazyNode = (load: () => Promise<ComponentType<NodeProps<CardFlowNode>>>) => lazyView<NodeProps<CardFlowNode>>(load);

export const lazyPanel = (load: () => Promise<CardPanel>): CardPanel =>
  lazyView(load, () => <aside className="side-panel card-panel" />);
