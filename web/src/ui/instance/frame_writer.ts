// Output chunks for one terminal, handed to it once per animation frame: many
// small channel messages cost one paint. The emulator parses each write in one
// go, so a burst is handed over in pieces of at most MAX_WRITE_BYTES and the
// emulator's own scheduler yields between them.
export const MAX_WRITE_BYTES = 64 * 1024;

// Joins consecutive chunks into pieces no larger than `limit` (a larger chunk
// stays whole).
export function joinedPieces(chunks: Uint8Array[], limit: number = MAX_WRITE_BYTES): Uint8Array[] {
  const pieces: Uint8Array[] = [];
  let group: Uint8Array[] = [];
  let size = 0;
  const close = () => {
    if (!group.length) return;
    if (group.length === 1) pieces.push(group[0]);
    else {
      const joined = new Uint8Array(size);
      let offset = 0;
      for (const chunk of group) {
        joined.set(chunk, offset);
        offset += chunk.length;
      }
      pieces.push(joined);
    }
    group = [];
    size = 0;
  };
  for (const chunk of chunks) {
    if (size + chunk.length > limit) close();
    group.push(chunk);
    size += chunk.length;
  }
  close();
  return pieces;
}

export function createFrameWriter(write: (bytes: Uint8Array) => void) {
  let pending: Uint8Array[] = [];
  let frame = 0;

  const flush = () => {
    frame = 0;
    const chunks = pending;
    pending = [];
    joinedPieces(chunks).forEach(write);
  };

  return {
    push(bytes: Uint8Array) {
      pending.push(bytes);
      if (!frame) frame = requestAnimationFrame(flush);
    },
    // Drops what has not been written (a reset or a new session).
    clear() {
      pending = [];
    },
    dispose() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      pending = [];
    },
  };
}
