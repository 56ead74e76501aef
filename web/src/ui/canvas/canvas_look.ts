// The canvas's theme colours: background dots and minimap.
import type { Theme } from '../../core/model/types';

export const CANVAS_LOOK: Record<Theme, { dots: string; minimapNode: string; minimapMask: string }> = {
  light: { dots: '#cbd3dc', minimapNode: '#b8c4d3', minimapMask: '#e8edf3aa' },
  dim: { dots: '#494d53', minimapNode: '#4e535a', minimapMask: '#2a2d31aa' },
  dark: { dots: '#2b3039', minimapNode: '#303741', minimapMask: '#0b0d10aa' },
};

export const ZOOM_RANGE = { min: 0.3, max: 1.5 };

// A focused node is fitted with this room around it, never zoomed in past 1.
export const FOCUS_FIT = { padding: 0.5, maxZoom: 1, duration: 220 };

// The minimap's size in the canvas's lower right corner.
export const MINIMAP_SIZE = { width: 160, height: 110 };

// "Enquadrar" fits every node below the canvas heading (85 pixels and a
// margin), right of the zoom buttons and left of the minimap. A workspace too
// large for the smallest zoom of the wheel and buttons still fits: down to
// `minZoom`, and from there the wheel zooms in again.
export const FIT_ALL = {
  padding: { top: '105px', right: `${MINIMAP_SIZE.width + 30}px`, bottom: '24px', left: '64px' },
  minZoom: 0.05,
  maxZoom: 1,
  duration: 220,
} as const;
