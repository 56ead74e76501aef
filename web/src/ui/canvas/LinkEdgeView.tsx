// A link between nodes: a bezier curve with a wide hit area and a rounded label;
// a click on the label picks the link like a click on the curve.
import { BaseEdge, EdgeLabelRenderer, getBezierPath, type EdgeProps } from '@xyflow/react';

const CURVATURE = 0.32;
const HIT_WIDTH = 22;

export function LinkEdgeView(props: EdgeProps) {
  const { id, sourceX, sourceY, targetX, targetY, sourcePosition, targetPosition, markerEnd, style, label, data } = props;
  const onPick = (data as { onPick?: () => void } | undefined)?.onPick;
  const [path, labelX, labelY] = getBezierPath({
    sourceX,
    sourceY,
    targetX,
    targetY,
    sourcePosition,
    targetPosition,
    curvature: CURVATURE,
  });
  return (
    <>
      <BaseEdge id={id} path={path} markerEnd={markerEnd} style={style} interactionWidth={HIT_WIDTH} />
      {label && (
        <EdgeLabelRenderer>
          <div
            className="edge-label nodrag nopan"
            style={{ transform: `translate(-50%, -50%) translate(${labelX}px, ${labelY}px)` }}
            onClick={onPick}
          >
            {label}
          </div>
        </EdgeLabelRenderer>
      )}
    </>
  );
}
