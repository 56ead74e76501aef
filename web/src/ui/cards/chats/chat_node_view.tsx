// The chat node for the canvas, loaded with the first chat drawn; the canvas
// draws its anchors meanwhile, so its links are drawn at once.
import type { NodeProps } from '@xyflow/react';
import { lazyView } from '../../common/lazy_view';
import type { CardFlowNode } from '../card_registry';

export const ChatNodeView = lazyView<NodeProps<CardFlowNode>>(() => import('./ChatNode').then((module) => module.ChatNode));
