// @vitest-environment happy-dom
// Two or three pages of one program typing at random, key by key, through the
// page's real field components: the API card panel's name (written at each
// key), a header's value and the Bearer token (written after a pause in
// typing), and the board card dialog's description (sent to the board after
// a pause); in turn and at once, fields kept and left, the program stalled,
// pages offline and back, and pages' clocks set back or forward. Checked
// against a small model of the rule (held_edit):
// - each field ends with the text of the last key typed into it, by the
//   pages' edit clocks, on every page, in the store and on the board;
// - a key typed over a text a page shows is timed after that text's key,
//   whatever the page's clock did;
// - a page is told only where another page's edit later than its own last
//   key replaced its text, once for that key, never while the store holds its
//   text, and every page whose last text was lost so (not carried on by the
//   text that stayed, nor typed over by another page, whose text it became)
//   is told. (A text replaced so may still be carried on by
//   a third page's edit typed over it that lands right after: the page hears
//   of the replacing save first, and is told.)
// The seed is printed; KESTROVA_HELD_SEED runs one seed alone.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { LoadedSnapshot, SaveAnswer } from '../../core/commands/storage';
import type { BoardAction, Card } from '../../core/board/types';
import type { ApiCard, WorkspaceSnapshot } from '../../core/model/types';
import type { PageContext } from '../../core/page/page_context';
import { seededRandom } from '../../core/testing/seeded_random';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { ApiPanel } = await import('../cards/api/ApiPanel');
const { CardModal } = await import('../board/CardModal');
const { PageProvider } = await import('../app_context');
const { createAppStore, PERSISTED_FIELDS } = await import('../../core/state/app_store');
const { createAutosave, createSnapshotSaver } = await import('../../core/state/persistence');
const { takeStoredState, tellReplaced } = await import('../../core/actions/stored_state_take');
const { snapshotFromState } = await import('../../core/model/snapshot');
const { createEditClock } = await import('../../core/model/held_edit');
const { SessionDirectory } = await import('../../core/instance/session_directory');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const STEPS = 160;
// A seed's whole run on a busy machine: its work is the page's own, under
// fake timers, so it takes as long as the machine lets it.
const SEED_BOUND_MS = 600_000;
const SEEDS = process.env.KESTROVA_HELD_SEED ? [Number(process.env.KESTROVA_HELD_SEED)] : Array.from({ length: Number(process.env.KESTROVA_HELD_SEEDS ?? 12) }, (_, i) => 9001 + i);
const AWAY = new Error('Sem conexão com o backend local.');
const DROPPED = new Error('A conexão com o backend local caiu antes da resposta.');

type FieldName = 'name' | 'header' | 'token' | 'board';
const FIELDS: FieldName[] = ['name', 'header', 'token', 'board'];
const START: Record<FieldName, string> = { name: 'Pedidos', header: 'loja', token: 'tok', board: 'Migrar tabelas' };
// How a notice names each field.
const NAMED: [RegExp, FieldName][] = [
  [/o nome de “/g, 'name'],
  [/o valor de “/g, 'header'],
  [/o token de “/g, 'token'],
  [/a descrição de “/g, 'board'],
];

const api = (): ApiCard =>
  ({
    id: 'a1',
    position: { x: 0, y: 0 },
    links: [],
    name: START.name,
    baseUrl: '',
    description: '',
    headers: [{ id: 'h1', key: 'X-Tenant', value: START.header, enabled: true }],
    auth: { kind: 'bearer', token: START.token, user: '', password: '', header: '' },
    write: false,
    production: false,
    requests: [],
  }) as unknown as ApiCard;
const start = (): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  active: 'w1',
  workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [], apis: [api()] }],
});
const boardCard = (): Card => ({
  id: 'k1',
  title: 'Migrar',
  description: START.board,
  priority: 'medium',
  column: 'todo',
  assignee: '',
  author: { agent: '', name: 'Você' },
  created: 0,
  task: '',
  comments: [],
  history: [],
  edited: {},
  replaced: {},
});
const apiOf = (snapshot: WorkspaceSnapshot) => snapshot.workspaces[0].apis![0] as unknown as { name: string; headers: { value: string }[]; auth: { token: string } };
const snapshotValue = (snapshot: WorkspaceSnapshot, field: Exclude<FieldName, 'board'>): string => {
  const card = apiOf(snapshot);
  return field === 'name' ? card.name : field === 'header' ? card.headers[0].value : card.auth.token;
};

// A text as the trace shows it: its length and its last key.
const short = (text: string) => `${text.length}…${text.slice(-1)}`;

interface Key {
  page: string;
  field: FieldName;
  text: string;
  stamp: number;
  parent: Key | null;
  // The page's offline spells so far.
  spells: number;
}

interface TestPage {
  name: string;
  online: boolean;
  spells: number;
  skew: number;
  store: ReturnType<typeof createAppStore>;
  context: PageContext;
  saver: ReturnType<typeof createSnapshotSaver>;
  board: Card;
  host: HTMLElement;
  root: Root;
  // The first time the page's clock gave while a key was handled.
  keyStamp: number | undefined;
  draw: () => void;
}

async function run(seed: number): Promise<void> {
  console.log(`held edits at random: seed ${seed} (KESTROVA_HELD_SEED=${seed} runs it alone)`);
  const next = seededRandom(seed);
  const between = (low: number, high: number) => low + Math.floor(next() * (high - low + 1));
  const pick = <T,>(list: T[]): T => list[Math.floor(next() * list.length)];
  const count = next() < 0.3 ? 2 : 3;
  const problems: string[] = [];
  // What happened, for a failing seed's report.
  const trace: string[] = [];
  const moment = () => `${Date.now() % 1_000_000}`;

  // The program: the stored snapshot with its edit times, the board's card, and a stall that holds every call.
  const program = {
    snapshot: start(),
    revision: 1,
    board: boardCard(),
    stall: null as Promise<void> | null,
  };
  const pages: TestPage[] = [];
  let finished = false;
  // Whatever the seed's end, its pages go with it: a seed that failed or ran
  // past its bound leaves nothing running into the next one.
  onTestFinished(async () => {
    finished = true;
    for (const page of pages) {
      await act(async () => page.root.unmount());
      page.host.remove();
    }
  });
  // The program takes the calls in the order they come, none while it is stalled.
  let queue: Promise<unknown> = Promise.resolve();
  const gate = (): Promise<void> => {
    const turn = queue.then(async () => {
      while (program.stall) await program.stall;
    });
    queue = turn;
    return turn;
  };
  const later = (run: () => void) => setTimeout(run, between(1, 40));
  const save = async (page: TestPage, snapshot: WorkspaceSnapshot, from: number, replaced: string[]): Promise<SaveAnswer> => {
    if (!page.online) throw AWAY;
    await gate();
    if (from !== program.revision) {
      if (!page.online) throw DROPPED;
      return { stale: true, revision: program.revision };
    }
    program.snapshot = structuredClone(snapshot);
    const revision = ++program.revision;
    trace.push(`${moment()} ${page.name} saved r${revision} ${FIELDS.slice(0, 3).map((field) => `${field}=${short(snapshotValue(snapshot, field as 'name'))}`).join(' ')} marks ${replaced.length}`);
    for (const other of pages) if (other !== page && other.online) later(() => void other.saver.heard(revision, replaced).catch(() => {}));
    if (!page.online) throw DROPPED;
    return { revision };
  };
  const load = async (page: TestPage): Promise<LoadedSnapshot> => {
    if (!page.online) throw AWAY;
    await gate();
    if (!page.online) throw DROPPED;
    return { state: structuredClone(program.snapshot), recovered: false, revision: program.revision };
  };
  // The back end's rule for a card's typed text (src/storage/board_rules.cpp).
  const boardAct = async (page: TestPage, action: BoardAction): Promise<boolean> => {
    if (!page.online) return false;
    await gate();
    if (action.type !== 'updateCard' || !page.online) return false;
    const card = structuredClone(program.board);
    const at = action.at ?? Date.now();
    const edited = card.edited ?? {};
    const replaced = card.replaced ?? {};
    for (const field of ['title', 'description'] as const) {
      const value = action.patch[field];
      if (value === undefined || (edited[field] ?? -Infinity) > at) continue;
      const before = card[field];
      card[field] = value.trim();
      const seen = action.seen?.[field];
      if (seen !== undefined && seen !== before && edited[field] !== undefined) replaced[field] = [...(replaced[field] ?? []), edited[field]].slice(-16);
      edited[field] = at;
    }
    program.board = { ...card, edited, replaced };
    trace.push(`${moment()} ${page.name} board ${short(card.description)} at ${at}`);
    // Events reach each page in the order they were sent.
    const now = structuredClone(program.board);
    for (const other of pages) if (other.online) setTimeout(() => showBoard(other, now), 5);
    return true;
  };
  // The board as an event or a load brings it.
  const showBoard = (page: TestPage, board: Card = program.board) => {
    if (!page.online) return;
    page.board = structuredClone(board);
    page.draw();
  };

  // The model: every key, each text's key, what each page was told for.
  const keys: Key[] = [];
  const textKey = new Map<string, Key | null>(FIELDS.map((field) => [`${field}:${START[field]}`, null]));
  const toldFor = new Set<Key>();
  let glyph = 0x4e00;
  const descends = (key: Key | null, from: Key): boolean => {
    for (let at = key; at; at = at.parent) if (at === from) return true;
    return false;
  };
  const stored = (field: FieldName): string => (field === 'board' ? program.board.description : snapshotValue(program.snapshot, field));
  const lastOf = (page: string, field: FieldName) => keys.filter((key) => key.page === page && key.field === field).at(-1);
  const heard = (page: TestPage, text: string) => {
    trace.push(`${Date.now() % 1_000_000} ${page.name} told: ${text.slice(0, 40)}`);
    for (const [pattern, field] of NAMED) {
      for (const _ of text.matchAll(pattern)) {
        const own = lastOf(page.name, field);
        const where = `${page.name} told of ${field}: ${text}`;
        if (!own) {
          problems.push(`${where}, with no key of its own there`);
          continue;
        }
        if (toldFor.has(own)) problems.push(`${where}, again for its key “${own.text}”`);
        toldFor.add(own);
        // (Two pages' clocks may give one time: the one that lands later wins.)
        if (!keys.some((key) => key.field === field && key.page !== page.name && key.stamp >= own.stamp)) problems.push(`${where}, though no other page’s key there is later`);
        if (stored(field) === own.text) problems.push(`${where}, though the store holds its text “${own.text}”`);
      }
    }
  };

  for (let i = 0; i < count; i++) {
    const name = 'ABC'[i];
    const host = document.createElement('div');
    document.body.append(host);
    const store = createAppStore(start());
    const page = { name, online: true, spells: 0, skew: 0, store, board: boardCard(), host, root: createRoot(host), keyStamp: undefined } as unknown as TestPage;
    const base = createEditClock(() => Date.now() + page.skew);
    const clock = {
      now() {
        const time = base.now();
        page.keyStamp ??= time;
        return time;
      },
      saw: base.saw,
    };
    page.saver = createSnapshotSaver({
      storage: null,
      inShell: true,
      clock,
      save: (snapshot, revision, replaced) => save(page, snapshot, revision, replaced),
      load: () => load(page),
      stored: { revision: program.revision, snapshot: structuredClone(program.snapshot) },
      current: () => snapshotFromState(store.getState()),
      take: (taken) => takeStoredState(store, taken),
      replacedHere: (paths) => tellReplaced(store, paths),
    });
    const autosave = createAutosave(() => page.saver.save({ whenChanged: true }), () => {});
    page.context = {
      store,
      sessions: new SessionDirectory(),
      saveSnapshot: page.saver.save,
      storedChanged: page.saver.heard,
      replacing: page.saver.replacing,
      unsaved: page.saver.unsaved,
      clock,
      editedAt: page.saver.editedAt,
      editAt: page.saver.editAt,
      holdAt: page.saver.holdAt,
      gaveWay: page.saver.gaveWay,
      storage: null,
      clipboard: { writeText: async () => {} },
    };
    page.draw = () => {
      if (finished) return;
      const workspace = store.getState().workspaces[0];
      page.root.render(
        createElement(
          PageProvider,
          { page: page.context },
          createElement(ApiPanel, { workspace, card: workspace.apis![0] }),
          createElement(CardModal, {
            card: page.board,
            columnName: 'A fazer',
            instances: [],
            act: (action: BoardAction) => boardAct(page, action),
            onDelete: async () => false,
            onClose: () => {},
          }),
        ),
      );
    };
    let toasts = 0;
    store.subscribe((state, previous) => {
      if (PERSISTED_FIELDS.some((field) => state[field] !== previous[field])) {
        page.saver.touched();
        autosave.changed();
      }
      for (const toast of state.toasts.filter((entry) => entry.id > toasts)) {
        toasts = Math.max(toasts, toast.id);
        heard(page, toast.text);
      }
      page.draw();
    });
    pages.push(page);
    await act(async () => page.draw());
  }

  const element = (page: TestPage, field: FieldName): HTMLInputElement | HTMLTextAreaElement => {
    const found =
      field === 'name'
        ? page.host.querySelector<HTMLInputElement>('input[placeholder="pedidos, backend…"]')
        : field === 'header'
          ? page.host.querySelector<HTMLInputElement>('[aria-label="Valor do header 1"]')
          : field === 'token'
            ? page.host.querySelector<HTMLInputElement>('input[type="password"]')
            : page.host.querySelector<HTMLTextAreaElement>('[role="dialog"] textarea');
    if (!found) throw new Error(`${page.name} shows no ${field} field`);
    return found;
  };
  const focused = new Map<TestPage, FieldName>();
  const leave = async (page: TestPage) => {
    const field = focused.get(page);
    if (!field) return;
    focused.delete(page);
    await act(async () => void element(page, field).dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
  };
  const type = async (page: TestPage, field: FieldName) => {
    if (focused.get(page) !== field) await leave(page);
    focused.set(page, field);
    const input = element(page, field);
    const before = input.value;
    const parent = textKey.get(`${field}:${before}`);
    if (parent === undefined) throw new Error(`${page.name}'s ${field} shows “${before}”, which nobody typed`);
    const text = before + String.fromCodePoint(glyph++);
    page.keyStamp = undefined;
    await act(async () => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const key = { page: page.name, field, text, stamp: page.keyStamp!, parent, spells: page.spells };
    // After another page's text it was typed over; not before the page's own.
    if (parent && (parent.page === page.name ? key.stamp < parent.stamp : key.stamp <= parent.stamp))
      problems.push(`${page.name} timed “${text}” at ${key.stamp}, not after the text it was typed over (${parent.stamp})`);
    keys.push(key);
    textKey.set(`${field}:${text}`, key);
    trace.push(`${moment()} ${page.name} key ${field} ${short(text)} stamp ${key.stamp} over ${parent ? `${parent.page}:${short(parent.text)}` : 'start'}`);
  };
  const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
  const away = async (page: TestPage) => {
    await leave(page);
    page.online = false;
    page.spells += 1;
  };
  const back = async (page: TestPage) => {
    if (page.online) return;
    page.online = true;
    // As the page does when its connection comes back: what it missed is
    // taken, what it held is saved (each waits its turn, a stall too).
    await act(async () => {
      void page.saver.heard().catch(() => {});
      void page.saver.save({ whenChanged: true }).catch(() => {});
      showBoard(page);
    });
  };

  // A burst of keys on one field of one page, or two pages at once.
  for (let step = 0; step < STEPS; step++) {
    const roll = next();
    const page = pick(pages);
    if (roll < 0.55) {
      const field = next() < 0.7 && focused.get(page) ? focused.get(page)! : pick(FIELDS);
      for (let i = between(1, 4); i > 0; i--) {
        await type(page, field);
        await wait(between(20, 250));
      }
    } else if (roll < 0.7) {
      // Two pages at once on one field.
      const other = pick(pages.filter((entry) => entry !== page));
      const field = pick(FIELDS);
      for (let i = between(2, 6); i > 0; i--) {
        await type(next() < 0.5 ? page : other, field);
        await wait(between(20, 200));
      }
    } else if (roll < 0.8) await leave(page);
    else if (roll < 0.87) await wait(between(300, 5000));
    else if (roll < 0.92) {
      if (page.online && pages.filter((entry) => entry.online).length > 1) await away(page);
      else await back(page);
    } else if (roll < 0.96) {
      let release = () => {};
      program.stall = new Promise((resolve) => (release = resolve));
      setTimeout(() => {
        program.stall = null;
        release();
      }, between(500, 8000));
    } else page.skew += next() < 0.7 ? -between(1000, 120_000) : between(1000, 30_000);
  }

  // Everyone back and out of the fields; takes and saves until nothing moves.
  for (const page of pages) await leave(page);
  await wait(10_000);
  for (const page of pages) await back(page);
  for (let round = 0; round < 6; round++) {
    await wait(4_000);
    for (const page of pages)
      await act(async () => {
        void page.saver.heard().catch(() => {});
        void page.saver.save({ whenChanged: true }).catch(() => {});
        showBoard(page);
      });
  }
  await wait(4_000);

  for (const field of FIELDS) {
    const typed = keys.filter((key) => key.field === field);
    const latest = Math.max(...typed.map((key) => key.stamp));
    // The last key, or one of those two pages' clocks gave the same time.
    const lasts = typed.filter((key) => key.stamp === latest);
    const last = lasts.find((key) => key.text === stored(field)) ?? lasts[0] ?? null;
    const kept = last ? last.text : START[field];
    const differs = (where: string, got: string) => got !== kept && problems.push(`${field} ${where}: “${got}”, not the last key’s “${kept}”`);
    differs('in the store', stored(field));
    for (const page of pages) {
      if (field !== 'board') differs(`on ${page.name}`, snapshotValue(snapshotFromState(page.store.getState()), field));
      differs(`shown on ${page.name}`, element(page, field).value);
      const own = lastOf(page.name, field);
      // Lost, and not carried on by another page's text typed over it (whose page hears of its own loss).
      // (A page away when the save that replaced its text landed never hears
      // that save's word for it: it takes the stored state as it is back.)
      const heardAll = own?.spells === page.spells;
      const lost = own && heardAll && own.stamp !== latest && !descends(last, own) && !keys.some((key) => key.parent === own);
      if (lost && !toldFor.has(own)) problems.push(`${page.name} was not told its “${own.text}” in ${field} gave way`);
    }
  }
  finished = true;
  vi.clearAllTimers();
  if (problems.length > 0) console.log(trace.join('\n'));
  expect(problems).toEqual([]);
}

describe('pages typing into the same fields at random', () => {
  beforeEach(() => {
    bridge.fake.reset();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  });
  afterEach(() => vi.useRealTimers());

  it.each(SEEDS)('seed %i: each field keeps its last key’s text everywhere, and only the page whose text gave way is told, once', (seed) => run(seed), SEED_BOUND_MS);
});
