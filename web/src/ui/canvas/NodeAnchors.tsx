// The four anchors on a node's border, from which links are drawn.
import { Handle, Position } from '@xyflow/react';

const SIDES = [
  ['right', Position.Right],
  ['left', Position.Left],
  ['top', Position.Top],
  ['bottom', Position.Bottom],
] as const;

export function NodeAnchors() {
  return SIDES.map(([side, position]) => <Handle key={side} id={side} type="source" position={position} className={`anchor anchor-${side}`} />);
}
