// The chat node for the canvas, loaded with the first chat drawn. Until then
// only its anchors hold the place, so its links are drawn at once.
import type { NodeProps } from '@xyflow/react';
import { NodeAnchors } from '../../canvas/NodeAnchors';
import { lazyView } from '../../common/lazy_view';
import type { CardFlowNode } from '../card_registry';

export const ChatNodeView = lazyView<NodeProps<CardFlowNode>>(
  () => import('./ChatNode').then((module) => module.ChatNode),
  () => <NodeAnchors />,
);
