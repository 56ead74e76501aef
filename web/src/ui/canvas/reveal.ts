// Bringing a node into the visible part of the canvas: the viewport that shows
// it, centred, or none when it is in view already. The zoom stays unless the
// node cannot fit at it.
import type { Viewport } from '../../core/model/types';

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Room kept between a revealed node and the edges of the visible part.
const MARGIN = 24;

// `node` in flow coordinates; `area` in the canvas element's own pixels.
export function revealViewport(viewport: Viewport, node: Box, area: Box, minZoom: number): Viewport | null {
  const { x, y, zoom } = viewport;
  const left = node.x * zoom + x;
  const top = node.y * zoom + y;
  const inView =
    left >= area.x && top >= area.y && left + node.width * zoom <= area.x + area.width && top + node.height * zoom <= area.y + area.height;
  if (inView) return null;
  const fits = Math.min((area.width - 2 * MARGIN) / node.width, (area.height - 2 * MARGIN) / node.height);
  const next = Math.max(minZoom, Math.min(zoom, fits));
  return {
    x: area.x + area.width / 2 - (node.x + node.width / 2) * next,
    y: area.y + area.height / 2 - (node.y + node.height / 2) * next,
    zoom: next,
  };
}
