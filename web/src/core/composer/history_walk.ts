// Walking through the composer's earlier texts with ArrowUp and ArrowDown.
export interface HistoryWalk {
  index: number;
  // The unsent text, given back when the walk moves past the newest entry.
  saved: string;
}

// The new walk and text, or null when the key does not walk.
export function walkHistory(
  history: readonly string[],
  walk: HistoryWalk | null,
  direction: 'up' | 'down',
  text: string,
): { walk: HistoryWalk | null; text: string } | null {
  if (history.length === 0) return null;
  if (direction === 'up') {
    const next = walk ? { ...walk, index: Math.max(0, walk.index - 1) } : { index: history.length - 1, saved: text };
    return { walk: next, text: history[next.index] };
  }
  if (!walk) return null;
  if (walk.index + 1 >= history.length) return { walk: null, text: walk.saved };
  return { walk: { ...walk, index: walk.index + 1 }, text: history[walk.index + 1] };
}
