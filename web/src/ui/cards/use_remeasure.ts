// A card's node measured again two frames after its data changed, so that its
// handles follow its new size; not while a node of the canvas is expanded.
import { useUpdateNodeInternals } from '@xyflow/react';
import { useEffect } from 'react';
import { useExpansion } from '../common/expansion';

export function useRemeasure(nodeId: string, data: unknown): void {
  const update = useUpdateNodeInternals();
  const { expandedId } = useExpansion();
  useEffect(() => {
    if (expandedId) return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => update(nodeId));
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [nodeId, data, expandedId, update]);
}
