import { describe, expect, it } from 'vitest';
import { ChunkQueue, createFrameWriter, MAX_UNPARSED_BYTES, MAX_WRITE_BYTES } from './frame_writer';

const bytes = (...sizes: number[]) => sizes.map((size, i) => new Uint8Array(size).fill(i + 1));
const shape = (pieces: Uint8Array[]) => pieces.map((piece) => [...new Set(piece)].join('') + ':' + piece.length);
const joined = (pieces: Uint8Array[]) => new TextDecoder().decode(Buffer.concat(pieces));

describe('output pieces', () => {
  it.each([
    ['small chunks go as they came', [3, 4, 2], 10, ['1:3', '2:4', '3:2']],
    ['a chunk larger than the limit is split', [25, 2], 10, ['1:10', '1:10', '1:5', '2:2']],
    ['a chunk of exactly the limit stays one piece', [10, 1], 10, ['1:10', '2:1']],
    ['empty chunks are skipped', [0, 3, 0], 10, ['2:3']],
    ['nothing pending, nothing taken', [], 10, []],
  ])('%s', (_, sizes, limit, expected) => {
    const queue = new ChunkQueue();
    bytes(...sizes).forEach((chunk) => queue.push(chunk));
    const pieces: Uint8Array[] = [];
    while (queue.size) pieces.push(queue.take(limit));
    expect(shape(pieces)).toEqual(expected);
  });
});

// The emulator's side: records what it was handed and parses when told to,
// or at once, as it does for the first write after a keystroke.
function emulator(parseAtOnce = false) {
  const handed: Uint8Array[] = [];
  const waiting: (() => void)[] = [];
  // What was reported taken in, per pushed chunk.
  const taken = new Map<Uint8Array, number>();
  const writer = createFrameWriter(
    (piece, parsed) => {
      handed.push(piece);
      if (parseAtOnce) parsed();
      else waiting.push(parsed);
    },
    (chunk, count) => taken.set(chunk, (taken.get(chunk) ?? 0) + count),
  );
  return {
    writer,
    handed,
    taken,
    unparsed: () => handed.slice(handed.length - waiting.length).reduce((sum, piece) => sum + piece.length, 0),
    parseAll() {
      for (const parsed of waiting.splice(0)) parsed();
    },
  };
}

describe('the frame writer', () => {
  const encoder = new TextEncoder();
  // A burst far larger than what may wait in the emulator, in chunks of odd sizes
  // with multi-byte characters split across them.
  const text = Array.from({ length: 40_000 }, (_, i) => `${i} ação\r\n`).join('');
  const burst = encoder.encode(text);
  const chunks = Array.from({ length: Math.ceil(burst.length / 8191) }, (_, i) => burst.subarray(i * 8191, (i + 1) * 8191));

  it('hands a burst over in order, never more than the bound ahead of the parser', () => {
    const term = emulator();
    chunks.forEach((chunk) => term.writer.push(chunk));
    while (term.unparsed()) {
      // The last piece handed may cross the bound.
      expect(term.unparsed()).toBeLessThan(MAX_UNPARSED_BYTES + MAX_WRITE_BYTES);
      expect(Math.max(...term.handed.map((piece) => piece.length))).toBeLessThanOrEqual(MAX_WRITE_BYTES);
      term.parseAll();
    }
    expect(joined(term.handed)).toBe(text);
  });

  it('keeps the order when the emulator parses inside the write', () => {
    const term = emulator(true);
    chunks.forEach((chunk) => term.writer.push(chunk));
    expect(joined(term.handed)).toBe(text);
  });

  it('hands small output over as it arrives, without waiting for a frame', () => {
    const term = emulator();
    ['kestrova', '-', '42\r\n'].forEach((part, i) => {
      term.writer.push(encoder.encode(part));
      expect(term.handed).toHaveLength(i + 1);
    });
    expect(joined(term.handed)).toBe('kestrova-42\r\n');
  });

  it('reports each byte taken in once: when the emulator parsed it, or when it was dropped', () => {
    const term = emulator();
    chunks.forEach((chunk) => term.writer.push(chunk));
    expect(term.taken.size).toBe(0);
    const handed = term.handed.reduce((sum, piece) => sum + piece.length, 0);
    term.parseAll();
    expect([...term.taken.values()].reduce((sum, count) => sum + count, 0)).toBe(handed);
    term.writer.clear();
    term.parseAll();
    chunks.forEach((chunk) => expect(term.taken.get(chunk)).toBe(chunk.length));

    // Behind a full emulator, what waits here is dropped by disposal.
    const late = encoder.encode('depois do fim');
    chunks.slice(0, 8).forEach((chunk) => term.writer.push(chunk));
    term.writer.push(late);
    term.writer.dispose();
    expect(term.taken.get(late)).toBe(late.length);
    const afterDisposal = encoder.encode('tarde demais');
    term.writer.push(afterDisposal);
    expect(term.taken.get(afterDisposal)).toBe(afterDisposal.length);
  });

  it('drops only what was not handed over when cleared, and everything after disposal', () => {
    const term = emulator();
    chunks.forEach((chunk) => term.writer.push(chunk));
    const handed = term.handed.length;
    term.writer.clear();
    term.parseAll();
    expect(term.handed).toHaveLength(handed);
    term.writer.push(encoder.encode('novo\r\n'));
    expect(new TextDecoder().decode(term.handed.at(-1))).toBe('novo\r\n');
    term.writer.dispose();
    term.writer.push(encoder.encode('tarde'));
    term.parseAll();
    expect(term.handed).toHaveLength(handed + 1);
  });
});
