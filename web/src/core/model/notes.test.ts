import { describe, expect, it } from 'vitest';
import { noteColor, noteTilt } from './notes';

describe('noteTilt', () => {
  it.each([
    ['an empty id', '', -1.2],
    ['"a" (97)', 'a', 0],
    ['"b" (98)', 'b', 0.6],
    ['"c" (99)', 'c', 1.2],
    ['"ab" (97 × 31 + 98)', 'ab', -1.2],
    // Its hash wraps to the smallest 32-bit integer.
    ['an id whose hash overflows', 'polygenelubricants', 0.6],
  ])('%s', (_name, id, angle) => {
    expect(noteTilt(id)).toBeCloseTo(angle, 10);
  });

  it('is always one of the five angles, also past the 32-bit overflow', () => {
    const angles = new Set(Array.from({ length: 200 }, (_, i) => noteTilt(`nota-${i}-${'x'.repeat(i)}`).toFixed(1)));
    expect([...angles].every((angle) => ['-1.2', '-0.6', '0.0', '0.6', '1.2'].includes(angle))).toBe(true);
    expect(angles.size).toBe(5);
  });

  it('reads a missing or unknown colour as yellow', () => {
    const note = { id: 'n', position: { x: 0, y: 0 }, links: [], title: '', body: '' };
    expect([noteColor(note), noteColor({ ...note, color: 'verde' }), noteColor({ ...note, color: 'roxo' as never })]).toEqual(['amarelo', 'verde', 'amarelo']);
  });
});
