// Output chunks for one terminal, handed to it once per animation frame: many
// small channel messages cost one parse and one paint.
export function createFrameWriter(write: (bytes: Uint8Array) => void) {
  let pending: Uint8Array[] = [];
  let size = 0;
  let frame = 0;

  const flush = () => {
    frame = 0;
    if (!pending.length) return;
    const joined = pending.length === 1 ? pending[0] : new Uint8Array(size);
    if (pending.length > 1) {
      let offset = 0;
      for (const chunk of pending) {
        joined.set(chunk, offset);
        offset += chunk.length;
      }
    }
    pending = [];
    size = 0;
    write(joined);
  };

  return {
    push(bytes: Uint8Array) {
      pending.push(bytes);
      size += bytes.length;
      if (!frame) frame = requestAnimationFrame(flush);
    },
    // Drops what has not been written (a reset or a new session).
    clear() {
      pending = [];
      size = 0;
    },
    dispose() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      pending = [];
    },
  };
}
