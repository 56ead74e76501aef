import { describe, expect, it } from 'vitest';
import type { Terminal } from '@xterm/xterm';
import { installPointerCorrection, NO_POINTER_ADAPTER, unscaledPoint } from './terminal_pointer';

describe('unscaled pointer position', () => {
  const layout = { width: 400, height: 200 };
  it.each([
    ['half size', { left: 10, top: 20, width: 200, height: 100 }, [110, 70], { x: 210, y: 120 }],
    ['double size', { left: 0, top: 0, width: 800, height: 400 }, [100, 100], { x: 50, y: 50 }],
    ['unscaled', { left: 5, top: 5, width: 400, height: 200 }, [50, 60], { x: 50, y: 60 }],
    ['zero size on screen', { left: 5, top: 5, width: 0, height: 0 }, [50, 60], { x: 50, y: 60 }],
  ])('%s', (_, screen, [x, y], expected) => {
    expect(unscaledPoint(screen, layout, x, y)).toEqual(expected);
  });

  it('leaves positions alone when the element has no layout size', () => {
    expect(unscaledPoint({ left: 0, top: 0, width: 100, height: 100 }, { width: 0, height: 0 }, 7, 9)).toEqual({ x: 7, y: 9 });
  });
});

describe('pointer correction on the widget', () => {
  // A node shown at half size: 200 by 100 on screen for 400 by 200 of layout.
  const element = () => {
    const div = document.createElement('div');
    div.style.width = '400px';
    div.style.height = '200px';
    div.getBoundingClientRect = () => ({ left: 0, top: 0, width: 200, height: 100 }) as DOMRect;
    document.body.append(div);
    return div;
  };

  it('feeds the wrapped conversions mapped positions and removes the wrap', () => {
    const seen: unknown[] = [];
    const service = {
      getCoords: (event: { clientX: number; clientY: number }, _element: HTMLElement, cols: number) =>
        seen.push(['cells', event.clientX, event.clientY, cols]),
      getMouseReportCoords: (event: { clientX: number; clientY: number }, _element: HTMLElement) =>
        seen.push(['report', event.clientX, event.clientY]),
    };
    const originals = { ...service };
    const terminal = { _core: { _mouseService: service } } as unknown as Terminal;
    const remove = installPointerCorrection(terminal);
    const target = element();
    service.getCoords({ clientX: 100, clientY: 50 }, target, 80);
    service.getMouseReportCoords({ clientX: 20, clientY: 10 }, target);
    expect(seen).toEqual([
      ['cells', 200, 100, 80],
      ['report', 40, 20],
    ]);
    remove();
    expect(service).toEqual(originals);
  });

  it('fails with a clear message when the widget lacks the conversions', () => {
    expect(() => installPointerCorrection({ _core: {} } as unknown as Terminal)).toThrow(NO_POINTER_ADAPTER);
  });
});
