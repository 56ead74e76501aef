import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { consultedEdge, createLitEdges, LIT_MS } from './lit_edges';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('edges lit while an agent uses a card', () => {
  it.each([
    ['a card', 'f1', 'card-link:f1:i1'],
    ['the memory card', 'memory', 'memory:i1'],
  ])('the edge of %s', (_name, card, edge) => {
    expect(consultedEdge(card, 'i1')).toBe(edge);
  });

  it('stays lit 2,200 ms, and a new use restarts its time', () => {
    const seen: string[][] = [];
    const lit = createLitEdges((edges) => seen.push([...edges]));
    lit.light('card-link:f1:i1');
    vi.advanceTimersByTime(LIT_MS - 100);
    lit.light('card-link:f1:i1');
    lit.light('card-link:f2:i1');
    vi.advanceTimersByTime(LIT_MS - 1);
    expect(seen).toEqual([['card-link:f1:i1'], ['card-link:f1:i1', 'card-link:f2:i1']]);
    vi.advanceTimersByTime(1);
    expect(seen.at(-1)).toEqual([]);
  });

  it('stopping drops every timer', () => {
    const changed = vi.fn();
    const lit = createLitEdges(changed);
    lit.light('e1');
    lit.stop();
    vi.advanceTimersByTime(LIT_MS);
    expect(changed).toHaveBeenCalledTimes(1);
  });
});
