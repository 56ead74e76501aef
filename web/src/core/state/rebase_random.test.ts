// Three pages of one store, driven at random from a seed: field edits, notes
// added and removed, rows of a note added, removed, moved and edited; saves
// whose answers a dropped connection takes (after they landed or before),
// saves heard late, pages away and back. Once all are back and settled, every
// page and the store hold the same, and each value is the last one any page
// gave it: nothing removed comes back, nothing typed is lost but what went
// with a removed record. A failing seed is in the test's name;
// KESTROVA_REBASE_SEED runs one seed alone.
import { describe, expect, it } from 'vitest';
import type { LoadedSnapshot, SaveAnswer } from '../commands/storage';
import type { WorkspaceSnapshot } from '../model/types';
import { createEditClock } from '../model/held_edit';
import { createSnapshotSaver, type SnapshotSaver } from './persistence';
import { seededRandom } from '../testing/seeded_random';

const PAGES = 3;
const STEPS = 150;
const SEEDS = process.env.KESTROVA_REBASE_SEED ? [Number(process.env.KESTROVA_REBASE_SEED)] : Array.from({ length: 100 }, (_, i) => i + 1);
// Rounds of takes and saves that bring every page to the store's state.
const SETTLE_ROUNDS = 6;
const DROPPED = 'A conexão com o backend local caiu antes da resposta.';
const AWAY = 'Sem conexão com o backend local.';

interface Row {
  id: string;
  value: string;
}
interface Note {
  id: string;
  title: string;
  body: string;
  position: { x: number; y: number };
  links: string[];
  rows: Row[];
}

const start = (): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  active: 'w',
  workspaces: [
    {
      id: 'w',
      name: 'Loja',
      cwd: '',
      instructions: '',
      nodes: [],
      edges: [],
      notes: [{ id: 'n0', title: 'Compras', body: '', position: { x: 0, y: 0 }, links: [], rows: [{ id: 'r0', value: 'pão' }] } as Note as never],
    },
  ],
});

const notesOf = (snapshot: WorkspaceSnapshot) => (snapshot.workspaces[0].notes ?? []) as unknown as Note[];
const withNotes = (snapshot: WorkspaceSnapshot, notes: Note[]): WorkspaceSnapshot => ({
  ...snapshot,
  workspaces: [{ ...snapshot.workspaces[0], notes: notes as never }],
});
const values = (snapshot: WorkspaceSnapshot): WorkspaceSnapshot => {
  const { edited: _times, ...rest } = snapshot;
  return rest;
};

// The back end's store: a save made from another revision is stale.
function storeOf() {
  let held = { snapshot: start(), revision: 1 };
  return {
    save(snapshot: WorkspaceSnapshot, from: number): SaveAnswer {
      if (from !== held.revision) return { stale: true, revision: held.revision };
      held = { snapshot: structuredClone(snapshot), revision: from + 1 };
      return { revision: held.revision };
    },
    load: (): LoadedSnapshot => ({ state: structuredClone(held.snapshot), recovered: false, revision: held.revision }),
    held: () => held,
  };
}

// What a page's user did last to each value: the oracle.
class Oracle {
  private readonly last = new Map<string, { time: number; value: string }>();
  readonly removed = new Set<string>();
  readonly added = new Set<string>(['n0', 'n0/r0']);
  // The order the last move left the rows of each note in.
  readonly moves = new Map<string, { time: number; order: string[] }>();

  set(key: string, time: number, value: string): void {
    const was = this.last.get(key);
    if (!was || was.time < time) this.last.set(key, { time, value });
  }
  value(key: string, initial: string): string {
    return this.last.get(key)?.value ?? initial;
  }
  moved(note: string, time: number, order: string[]): void {
    const was = this.moves.get(note);
    if (!was || was.time < time) this.moves.set(note, { time, order });
  }
}

interface PageModel {
  name: string;
  saver: SnapshotSaver;
  snapshot: WorkspaceSnapshot;
  online: boolean;
  // Landed saves of other pages this page has yet to hear of.
  heard: [number, string[]][];
}

async function run(seed: number): Promise<void> {
  const next = seededRandom(seed);
  const pick = <T,>(list: T[]): T | undefined => (list.length ? list[Math.floor(next() * list.length)] : undefined);
  const store = storeOf();
  const oracle = new Oracle();
  let clock = 0;
  const pages: PageModel[] = [];

  for (let i = 0; i < PAGES; i++) {
    const page: PageModel = { name: 'ABC'[i], saver: undefined as never, snapshot: store.load().state!, online: true, heard: [] };
    page.snapshot = values(page.snapshot);
    const landed = (replaced: string[]) => {
      for (const other of pages) if (other !== page && other.online) other.heard.push([store.held().revision, replaced]);
    };
    page.saver = createSnapshotSaver({
      storage: null,
      inShell: true,
      clock: createEditClock(() => clock),
      stored: { revision: store.held().revision, snapshot: store.load().state! },
      current: () => page.snapshot,
      take: ({ snapshot }) => {
        page.snapshot = snapshot;
        page.saver.touched();
      },
      replacedHere: () => {},
      load: async () => {
        if (!page.online) throw AWAY;
        return store.load();
      },
      save: async (snapshot, revision, replaced) => {
        if (!page.online) throw AWAY;
        const fate = next();
        // The connection drops before the save reaches the store.
        if (fate < 0.08) {
          page.online = false;
          throw DROPPED;
        }
        const answer = store.save(snapshot, revision);
        if (!answer.stale) landed(replaced);
        // It landed; the connection drops before its answer.
        if (fate < 0.16) {
          page.online = false;
          throw DROPPED;
        }
        return answer;
      },
    });
    pages.push(page);
  }

  // The user's change on `page`, at the clock's next tick.
  const change = (page: PageModel, notes: (notes: Note[], time: number) => Note[]) => {
    const time = ++clock;
    page.snapshot = withNotes(page.snapshot, notes(notesOf(page.snapshot), time));
    page.saver.touched();
  };
  const editNote = (notes: Note[], id: string, edit: (note: Note) => Note) => notes.map((note) => (note.id === id ? edit(note) : note));

  const actions: ((page: PageModel, step: number) => Promise<void> | void)[] = [
    // A field typed into.
    (page, step) => {
      const note = pick(notesOf(page.snapshot));
      if (!note) return;
      const field = next() < 0.5 ? 'title' : 'body';
      const value = `${page.name}${step}`;
      change(page, (notes, time) => {
        oracle.set(`${note.id}.${field}`, time, value);
        return editNote(notes, note.id, (was) => ({ ...was, [field]: value }));
      });
    },
    // A note added, or removed.
    (page, step) => {
      const id = `n${step}`;
      change(page, (notes, time) => {
        oracle.added.add(id);
        oracle.set(`${id}.title`, time, `${page.name}${step}`);
        return [...notes, { id, title: `${page.name}${step}`, body: '', position: { x: step, y: 0 }, links: [], rows: [] }];
      });
    },
    (page) => {
      const note = pick(notesOf(page.snapshot));
      if (!note) return;
      oracle.removed.add(note.id);
      change(page, (notes) => notes.filter((was) => was.id !== note.id));
    },
    // A row of a note added, removed, moved or typed into.
    (page, step) => {
      const note = pick(notesOf(page.snapshot));
      if (!note) return;
      const row = pick(note.rows);
      const kind = next();
      change(page, (notes, time) =>
        editNote(notes, note.id, (was) => {
          if (kind < 0.3 || !row) {
            const id = `r${step}`;
            oracle.added.add(`${note.id}/${id}`);
            oracle.set(`${note.id}/${id}`, time, `${page.name}${step}`);
            return { ...was, rows: [...was.rows, { id, value: `${page.name}${step}` }] };
          }
          if (kind < 0.45) {
            oracle.removed.add(`${note.id}/${row.id}`);
            return { ...was, rows: was.rows.filter((item) => item.id !== row.id) };
          }
          const rows = [row, ...was.rows.filter((item) => item.id !== row.id)].reverse();
          if (kind < 0.65 && rows.some((item, i) => item.id !== was.rows[i].id)) {
            oracle.moved(note.id, time, rows.map((item) => item.id));
            return { ...was, rows };
          }
          oracle.set(`${note.id}/${row.id}`, time, `${page.name}${step}`);
          return { ...was, rows: was.rows.map((item) => (item.id === row.id ? { ...item, value: `${page.name}${step}` } : item)) };
        }),
      );
    },
    // The autosave.
    (page) => page.saver.save({ whenChanged: true }).catch(() => {}),
    // Another page's save heard.
    async (page) => {
      const heard = page.heard.shift();
      if (heard) await page.saver.heard(...heard).catch(() => {});
    },
    // The connection goes, or comes back.
    (page) => {
      page.online = false;
      page.heard = [];
    },
    async (page) => {
      if (page.online) return;
      page.online = true;
      await page.saver.heard().catch(() => {});
    },
  ];
  const weights = [6, 1, 1, 4, 4, 3, 0.5, 1.5];
  const total = weights.reduce((sum, weight) => sum + weight, 0);

  for (let step = 1; step <= STEPS; step++) {
    const page = pages[Math.floor(next() * PAGES)];
    let roll = next() * total;
    const action = actions.findIndex((_, i) => (roll -= weights[i]) < 0);
    await actions[action](page, step);
  }

  // Everyone back; takes and saves until nothing moves.
  for (let round = 0; round < SETTLE_ROUNDS; round++)
    for (const page of pages) {
      if (!page.online) {
        page.online = true;
        page.heard = [];
        await page.saver.heard().catch(() => {});
      }
      await page.saver.heard(store.held().revision).catch(() => {});
      await page.saver.save({ whenChanged: true }).catch(() => {});
    }

  const stored = values(store.held().snapshot);
  for (const page of pages) expect(values(page.snapshot), `page ${page.name}`).toEqual(stored);
  const notes = notesOf(stored);
  expect(notes.map((note) => note.id).sort()).toEqual([...oracle.added].filter((id) => !id.includes('/') && !oracle.removed.has(id)).sort());
  for (const note of notes) {
    expect({ id: note.id, title: note.title, body: note.body }).toEqual({
      id: note.id,
      title: oracle.value(`${note.id}.title`, note.id === 'n0' ? 'Compras' : ''),
      body: oracle.value(`${note.id}.body`, ''),
    });
    const rows = [...oracle.added].filter((key) => key.startsWith(`${note.id}/`) && !oracle.removed.has(key)).map((key) => key.split('/')[1]);
    expect(note.rows.map((row) => row.id).sort(), `rows of ${note.id}`).toEqual(rows.sort());
    for (const row of note.rows) expect(row.value, `row ${note.id}/${row.id}`).toBe(oracle.value(`${note.id}/${row.id}`, 'pão'));
    const move = oracle.moves.get(note.id);
    if (move) {
      const kept = new Set(note.rows.map((row) => row.id));
      expect(note.rows.map((row) => row.id).filter((id) => move.order.includes(id)), `order of ${note.id}`).toEqual(move.order.filter((id) => kept.has(id)));
    }
  }
}

describe('pages editing one store at random', () => {
  it.each(SEEDS)('seed %i: every page and the store hold each value’s last change', (seed) => run(seed));
});
