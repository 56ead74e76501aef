// The instance node for the canvas: the node with its terminal emulator and
// conversation loads with the first instance drawn, together with the
// terminal's faces. Until then only its anchors hold the place, so the node's
// links are drawn at once; the card itself appears whole, never as an empty
// shell one could act on.
import type { NodeProps } from '@xyflow/react';
import type { InstanceFlowNode } from '../instance/InstanceNode';
import { lazyView } from '../common/lazy_view';
import { NodeAnchors } from '../common/NodeAnchors';
import { terminalFontsReady } from '../common/page_fonts';

export const InstanceNodeView = lazyView<NodeProps<InstanceFlowNode>>(
  () => Promise.all([import('../instance/InstanceNode'), terminalFontsReady()]).then(([module]) => module.InstanceNode),
  () => <NodeAnchors />,
);
