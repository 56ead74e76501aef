import { describe, expect, it } from 'vitest';
import { installBatchedResizeObserver } from './batched_resize_observer';

// A native observer the test drives, and frames it runs by hand.
function fakeScope() {
  const natives: { fire: (entries: ResizeObserverEntry[]) => void }[] = [];
  const frames = new Map<number, FrameRequestCallback>();
  let next = 1;
  const scope = {
    ResizeObserver: class {
      constructor(callback: ResizeObserverCallback) {
        natives.push({ fire: (entries) => callback(entries, this as unknown as ResizeObserver) });
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    },
    requestAnimationFrame: (callback: FrameRequestCallback) => {
      frames.set(next, callback);
      return next++;
    },
    cancelAnimationFrame: (id: number) => void frames.delete(id),
  } as unknown as typeof globalThis;
  installBatchedResizeObserver(scope);
  const runFrames = () => {
    const due = [...frames.values()];
    frames.clear();
    due.forEach((callback) => callback(0));
  };
  return { scope, natives, runFrames, frames };
}

const entry = (target: string, width: number) => ({ target, width }) as unknown as ResizeObserverEntry;

describe('batched ResizeObserver', () => {
  it('hands over the newest entry per target once per frame', () => {
    const { scope, natives, runFrames } = fakeScope();
    const calls: unknown[][] = [];
    new scope.ResizeObserver((entries) => calls.push(entries.map((e) => [e.target, (e as never as { width: number }).width])));
    natives[0].fire([entry('a', 1), entry('b', 1)]);
    natives[0].fire([entry('a', 2)]);
    expect(calls).toEqual([]);
    runFrames();
    expect(calls).toEqual([[['a', 2], ['b', 1]]]);
  });

  it('drops an unobserved target and cancels the frame on disconnect', () => {
    const { scope, natives, runFrames, frames } = fakeScope();
    const calls: unknown[] = [];
    const observer = new scope.ResizeObserver((entries) => calls.push(entries.length));
    natives[0].fire([entry('a', 1), entry('b', 1)]);
    observer.unobserve('a' as unknown as Element);
    runFrames();
    expect(calls).toEqual([1]);
    natives[0].fire([entry('a', 3)]);
    observer.disconnect();
    expect(frames.size).toBe(0);
  });
});
