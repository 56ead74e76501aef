import { describe, expect, it } from 'vitest';
import { joinedPieces } from './frame_writer';

const bytes = (...sizes: number[]) => sizes.map((size, i) => new Uint8Array(size).fill(i + 1));
const shape = (pieces: Uint8Array[]) => pieces.map((piece) => [...new Set(piece)].join('') + ':' + piece.length);

describe('output pieces per frame', () => {
  it.each([
    ['small chunks join into one piece', [3, 4, 2], 10, ['123:9']],
    ['a piece never passes the limit', [6, 6, 6], 10, ['1:6', '2:6', '3:6']],
    ['pieces fill up to the limit', [4, 6, 1], 10, ['12:10', '3:1']],
    ['a chunk larger than the limit stays whole', [2, 25, 2], 10, ['1:2', '2:25', '3:2']],
    ['nothing pending, nothing written', [], 10, []],
  ])('%s', (_, sizes, limit, expected) => {
    expect(shape(joinedPieces(bytes(...sizes), limit))).toEqual(expected);
  });

  it('keeps the bytes in order', () => {
    const text = 'kestrova-42\r\n';
    const chunks = [...text].map((char) => new TextEncoder().encode(char));
    expect(joinedPieces(chunks, 4).map((piece) => new TextDecoder().decode(piece)).join('')).toBe(text);
  });
});
