// Replaces the page's ResizeObserver with one that hands each observer's
// entries over once per animation frame (the newest entry per target), so a
// resize burst costs one layout pass.
export function installBatchedResizeObserver(scope: typeof globalThis = globalThis): void {
  const Native = scope.ResizeObserver;
  if (!Native) return;

  class BatchedResizeObserver implements ResizeObserver {
    private readonly pending = new Map<Element, ResizeObserverEntry>();
    private frame = 0;
    private readonly inner: ResizeObserver;

    constructor(private readonly callback: ResizeObserverCallback) {
      this.inner = new Native((entries) => {
        entries.forEach((entry) => this.pending.set(entry.target, entry));
        if (!this.frame) this.frame = scope.requestAnimationFrame(() => this.deliver());
      });
    }

    private deliver(): void {
      this.frame = 0;
      const entries = [...this.pending.values()];
      this.pending.clear();
      if (entries.length) this.callback(entries, this);
    }

    observe(target: Element, options?: ResizeObserverOptions): void {
      this.inner.observe(target, options);
    }

    unobserve(target: Element): void {
      this.pending.delete(target);
      this.inner.unobserve(target);
    }

    disconnect(): void {
      if (this.frame) scope.cancelAnimationFrame(this.frame);
      this.frame = 0;
      this.pending.clear();
      this.inner.disconnect();
    }
  }

  scope.ResizeObserver = BatchedResizeObserver;
}
