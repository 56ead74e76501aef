import { describe, expect, it } from 'vitest';
import type { RendererLabel } from './webgl_residency';
import { createWebglResidency } from './webgl_residency';

// A renderer that loads while `available` says so, and a log of what happened.
function setup(available: boolean[]) {
  const log: string[] = [];
  let loads = 0;
  const residency = createWebglResidency(
    {
      load() {
        const ok = available[Math.min(loads++, available.length - 1)];
        log.push(ok ? 'load' : 'load failed');
        return ok;
      },
      unload: () => log.push('unload'),
    },
    (label: RendererLabel) => log.push(`label ${label}`),
  );
  return { residency, log };
}

type Step = 'enter' | 'leave' | 'lose' | 'dispose';

describe('the WebGL renderer of a terminal in and out of view', () => {
  it.each<[string, boolean[], Step[], string[]]>([
    ['starts with WebGL when it loads', [true], ['enter'], ['load', 'label WebGL']],
    ['starts with the default renderer when it cannot', [false], ['enter'], ['load failed', 'label padrão']],
    [
      'lets the renderer go out of view and takes a new one back in, the label unchanged',
      [true],
      ['enter', 'leave', 'leave', 'enter', 'enter'],
      ['load', 'label WebGL', 'unload', 'load'],
    ],
    [
      'shows the default renderer when none can be had on coming back, and WebGL once one can',
      [true, false, true],
      ['enter', 'leave', 'enter', 'leave', 'enter'],
      ['load', 'label WebGL', 'unload', 'load failed', 'label padrão', 'load', 'label WebGL'],
    ],
    [
      'a lost context is final: the default renderer from then on',
      [true],
      ['enter', 'lose', 'leave', 'enter'],
      ['load', 'label WebGL', 'unload', 'label padrão'],
    ],
    ['a context lost out of view unloads nothing more', [true], ['enter', 'leave', 'lose', 'enter'], ['load', 'label WebGL', 'unload', 'label padrão']],
    ['disposal lets a held renderer go', [true], ['enter', 'dispose'], ['load', 'label WebGL', 'unload']],
    ['disposal out of view has nothing to let go', [true], ['enter', 'leave', 'dispose'], ['load', 'label WebGL', 'unload']],
  ])('%s', (_, available, steps, expected) => {
    const { residency, log } = setup(available);
    steps.forEach((step) => residency[step]());
    expect(log).toEqual(expected);
  });
});
