// Edits typed faster than the screen draws: merged into one pending patch that
// goes out once per frame, or at once when asked.
export interface FrameScheduler {
  request(run: () => void): unknown;
  cancel(handle: unknown): void;
}

export function createFramePatch<Patch extends object>(send: (patch: Patch) => void, frames: FrameScheduler) {
  let pending: Patch | null = null;
  let frame: unknown = null;
  const flush = () => {
    if (frame !== null) frames.cancel(frame);
    frame = null;
    if (!pending) return;
    const patch = pending;
    pending = null;
    send(patch);
  };
  return {
    merge(patch: Patch): void {
      pending = { ...pending, ...patch } as Patch;
      if (frame === null) frame = frames.request(flush);
    },
    flush,
    hasPending: () => pending !== null,
  };
}
