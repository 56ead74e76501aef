// The four anchors on a node's border, from which links are drawn.
import { Handle, Position } from '@xyflow/react';
import type { ComponentType } from 'react';

const SIDES = [
  ['right', Position.Right],
  ['left', Position.Left],
  ['top', Position.Top],
  ['bottom', Position.Bottom],
] as const;

export function NodeAnchors() {
  return SIDES.map(([side, position]) => <Handle key={side} id={side} type="source" position={position} className={`anchor anchor-${side}`} />);
}

// A card's node view with its anchors drawn after it, over what the card shows
// at its border, so that a drag from the border starts a link.
export function withAnchors<P extends object>(View: ComponentType<P>): ComponentType<P> {
  return function Anchored(props: P) {
    return (
      <>
        <View {...props} />
        <NodeAnchors />
      </>
    );
  };
}
