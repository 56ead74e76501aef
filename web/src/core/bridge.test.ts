import { describe, expect, it } from 'vitest';
import { Channel } from './bridge';

describe('Channel', () => {
  it.each([
    ['in order', [0, 1, 2]],
    ['early message held back', [1, 0, 2]],
    ['reversed', [2, 1, 0]],
  ])('delivers %s in sequence', (_name, arrival) => {
    const channel = new Channel<number>();
    const seen: number[] = [];
    channel.onmessage = (message) => seen.push(message);
    arrival.forEach((seq) => channel.deliver(seq, seq));
    expect(seen).toEqual([0, 1, 2]);
    channel.close();
  });
});
