// Two pages edit one card's header rows from the same stored list, each by
// row id (edits, rows added, removed and moved); one page's list then meets
// the other's as the rebase takes it. Whatever the order of the rows, every
// row keeps each page's own edits, a row either page removed stays removed,
// and every row added is kept. Seeded: a failure names its seed.
import { describe, expect, it } from 'vitest';
import { snapshot_rebase } from '../model/snapshot_rebase';
import type { Workspace, WorkspaceSnapshot } from '../model/types';
import type { ApiHeader } from './api_card_model';
import { headerChanged, headerRemoved } from './header_rows';
import { seededRandom } from '../testing/seeded_random';

const SEEDS = 300;
const MEMBERS = ['key', 'value', 'enabled'] as const;

const snapshot = (headers: ApiHeader[]): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], apis: [{ id: 'a1', headers }] } as unknown as Workspace],
});
const rowsOf = (taken: WorkspaceSnapshot) => taken.workspaces[0].apis![0].headers as ApiHeader[];

interface Page {
  rows: ApiHeader[];
  edited: Map<string, Partial<ApiHeader>>;
  removed: Set<string>;
  added: ApiHeader[];
}

// A few edits of one page, each made on the row by its id.
function edits(base: ApiHeader[], next: () => number, name: string): Page {
  const page: Page = { rows: base, edited: new Map(), removed: new Set(), added: [] };
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
  for (let step = 0; step < 1 + Math.floor(next() * 6); step++) {
    const row = pick(page.rows);
    const choice = next();
    if (!row || choice < 0.2) {
      const added = { id: `${name}-${step}`, key: `X-${name}${step}`, value: `${name}${step}`, enabled: true };
      page.rows = [...page.rows, added];
      page.added.push(added);
    } else if (choice < 0.4) {
      page.rows = headerRemoved(page.rows, row.id);
      page.removed.add(row.id);
      page.added = page.added.filter((entry) => entry.id !== row.id);
    } else if (choice < 0.55) {
      const rest = page.rows.filter((entry) => entry.id !== row.id);
      const at = Math.floor(next() * (rest.length + 1));
      page.rows = [...rest.slice(0, at), row, ...rest.slice(at)];
    } else {
      const member = pick([...MEMBERS]);
      const change = { [member]: member === 'enabled' ? !row.enabled : `${name}${step}` } as Partial<ApiHeader>;
      page.rows = headerChanged(page.rows, row.id, change);
      const added = page.added.find((entry) => entry.id === row.id);
      if (added) Object.assign(added, change);
      else page.edited.set(row.id, { ...page.edited.get(row.id), ...change });
    }
  }
  return page;
}

describe('header rows edited on two pages at once', () => {
  it.each(Array.from({ length: SEEDS }, (_, seed) => seed + 1))('keep every page’s edit by row (seed %i)', (seed) => {
    const next = seededRandom(seed);
    const base = Array.from({ length: 1 + Math.floor(next() * 4) }, (_, at) => ({ id: `h${at}`, key: `X-${at}`, value: `v${at}`, enabled: true }));
    const stored = edits(base, next, 'a');
    const mine = edits(base, next, 'b');
    const merged = rowsOf(snapshot_rebase(snapshot(base), snapshot(mine.rows), snapshot(stored.rows)).snapshot);

    const expected = new Map<string, ApiHeader>();
    for (const row of base) {
      if (stored.removed.has(row.id) || mine.removed.has(row.id)) continue;
      expected.set(row.id, { ...row, ...stored.edited.get(row.id), ...mine.edited.get(row.id) });
    }
    for (const row of [...stored.added, ...mine.added]) expected.set(row.id, row);
    const byId = new Map(merged.map((row) => [row.id, row]));
    expect(byId.size, 'a row appears once').toBe(merged.length);
    expect(byId).toEqual(expected);
  });
});
