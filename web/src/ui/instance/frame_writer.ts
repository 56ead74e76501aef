// Output chunks for one terminal, handed to the emulator in bounded pieces as
// they arrive. The emulator parses each piece in one go and fires every line's
// scroll on the way, so a piece is kept small enough to parse well inside one
// frame, even while the scroll-back is still being allocated; its scheduler
// yields between pieces. Only a few pieces are handed over ahead of its parser
// (counted back by the write callback): the rest waits here, in order, instead
// of piling up in the emulator, which drops data past its own limit. Nothing
// waits for a frame: the emulator schedules its own parsing (at once for the
// echo of a keystroke) and paints once per frame however many writes it parsed.
export const MAX_WRITE_BYTES = 8 * 1024;
export const MAX_UNPARSED_BYTES = 4 * MAX_WRITE_BYTES;

// Taken chunks are let go in batches rather than one array shift per piece.
const COMPACT_AFTER_CHUNKS = 1024;

export type WriteBytes = (bytes: Uint8Array, parsed: () => void) => void;
// `count` bytes of the pushed chunk `chunk` were taken in, or dropped.
export type TakenIn = (chunk: Uint8Array, count: number) => void;

// A first-in first-out queue of byte chunks, taken in pieces of at most `limit`
// bytes; a piece is a view of one chunk, never a copy.
export class ChunkQueue {
  private chunks: Uint8Array[] = [];
  private head = 0;
  private offset = 0;
  size = 0;

  push(bytes: Uint8Array): void {
    if (!bytes.length) return;
    this.chunks.push(bytes);
    this.size += bytes.length;
  }

  // The chunk the next piece comes from.
  peek(): Uint8Array {
    return this.chunks[this.head];
  }

  take(limit: number): Uint8Array {
    const chunk = this.chunks[this.head];
    const piece = chunk.subarray(this.offset, this.offset + limit);
    this.offset += piece.length;
    this.size -= piece.length;
    if (this.offset === chunk.length) {
      this.head++;
      this.offset = 0;
      if (this.head === this.chunks.length) this.clear();
      else if (this.head >= COMPACT_AFTER_CHUNKS) {
        this.chunks = this.chunks.slice(this.head);
        this.head = 0;
      }
    }
    return piece;
  }

  // Empties the queue; `dropped` hears of what was left of each chunk.
  clear(dropped: TakenIn = () => {}): void {
    const left = this.chunks.slice(this.head);
    const offset = this.offset;
    this.chunks = [];
    this.head = this.offset = this.size = 0;
    left.forEach((chunk, i) => dropped(chunk, chunk.length - (i === 0 ? offset : 0)));
  }
}

export function createFrameWriter(write: WriteBytes, takenIn: TakenIn = () => {}) {
  const queue = new ChunkQueue();
  let unparsed = 0;
  let disposed = false;

  // Written pieces leave the queue before the write, so a callback that runs
  // inside it (the emulator parses at once after a keystroke) continues in order.
  const pump = () => {
    while (!disposed && queue.size && unparsed < MAX_UNPARSED_BYTES) {
      const chunk = queue.peek();
      const piece = queue.take(MAX_WRITE_BYTES);
      unparsed += piece.length;
      write(piece, () => {
        unparsed -= piece.length;
        takenIn(chunk, piece.length);
        pump();
      });
    }
  };

  return {
    push(bytes: Uint8Array) {
      if (disposed) return takenIn(bytes, bytes.length);
      queue.push(bytes);
      pump();
    },
    // Drops what has not been handed over (a reset or a new session).
    clear() {
      queue.clear(takenIn);
    },
    dispose() {
      disposed = true;
      queue.clear(takenIn);
    },
  };
}
