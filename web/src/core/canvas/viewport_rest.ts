// Where the canvas comes to rest after a pan or zoom: its offset on whole
// device pixels. WebKit draws the text of a layer moved by a fraction of a
// pixel blurred, and keeps it so until the next move.
export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export function viewportAtRest(viewport: Viewport, pixelRatio: number): Viewport {
  const snap = (value: number) => Math.round(value * pixelRatio) / pixelRatio;
  return { x: snap(viewport.x), y: snap(viewport.y), zoom: viewport.zoom };
}
