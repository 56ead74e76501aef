// The terminal widget turns pointer positions into cells from its unscaled
// layout; on a zoomed canvas each position is first mapped into that layout.
import type { Terminal } from '@xterm/xterm';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// `screen` is the on-screen box, `layout` the element's own width and height.
export function unscaledPoint(screen: Box, layout: { width: number; height: number }, x: number, y: number) {
  const scaleX = layout.width ? screen.width / layout.width : 0;
  const scaleY = layout.height ? screen.height / layout.height : 0;
  if (!(scaleX > 0 && scaleY > 0)) return { x, y };
  return { x: screen.left + (x - screen.left) / scaleX, y: screen.top + (y - screen.top) / scaleY };
}

function layoutSize(element: HTMLElement) {
  const style = getComputedStyle(element);
  const px = (name: string) => parseFloat(style.getPropertyValue(name)) || 0;
  const borderBox = style.boxSizing === 'border-box';
  const extraX = borderBox ? 0 : px('padding-left') + px('padding-right') + px('border-left-width') + px('border-right-width');
  const extraY = borderBox ? 0 : px('padding-top') + px('padding-bottom') + px('border-top-width') + px('border-bottom-width');
  return { width: px('width') + extraX, height: px('height') + extraY };
}

interface PointerEventLike {
  clientX: number;
  clientY: number;
}

type Conversion = (event: PointerEventLike, element: HTMLElement, ...rest: unknown[]) => unknown;

interface MouseService {
  getCoords: Conversion;
  getMouseReportCoords: Conversion;
}

export const NO_POINTER_ADAPTER = 'A versão do terminal não oferece o adaptador de coordenadas esperado.';

// Wraps the widget's two conversions; returns the function that removes the wrap.
export function installPointerCorrection(terminal: Terminal): () => void {
  const service = (terminal as unknown as { _core?: { _mouseService?: MouseService } })._core?._mouseService;
  if (typeof service?.getCoords !== 'function' || typeof service.getMouseReportCoords !== 'function') {
    throw new Error(NO_POINTER_ADAPTER);
  }
  const originals = { getCoords: service.getCoords, getMouseReportCoords: service.getMouseReportCoords };
  const wrap = (original: Conversion): Conversion =>
    function (this: unknown, event, element, ...rest) {
      const point = unscaledPoint(element.getBoundingClientRect(), layoutSize(element), event.clientX, event.clientY);
      return original.call(this, { clientX: point.x, clientY: point.y }, element, ...rest);
    };
  service.getCoords = wrap(originals.getCoords);
  service.getMouseReportCoords = wrap(originals.getMouseReportCoords);
  return () => Object.assign(service, originals);
}
