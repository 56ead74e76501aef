import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/deferred';
import { memoryStorage } from '../testing/memory_storage';
import { MIRROR_KEY, type KeyValueStore } from '../model/local_store';
import type { LoadedSnapshot, SaveAnswer, SaveChain } from '../commands/storage';
import { createEditClock } from '../model/held_edit';
import { AUTOSAVE_DELAY_MS, AUTOSAVE_MAX_WAIT_MS, MAX_REBASES, createAutosave, createSnapshotSaver, type SaveOptions, type SaverDeps, type TakenState } from './persistence';
import type { ValuePath } from '../model/snapshot_rebase';
import { secretsFile } from '../model/secrets_file';
import { cardSecretStatus, unstoredSet } from '../model/card_secret_status';
import type { WorkspaceSnapshot } from '../model/types';

const snapshot = (name: string, x = 0): WorkspaceSnapshot => ({
  version: 1,
  global: '',
  workspaces: [
    {
      id: 'w',
      name,
      cwd: '',
      instructions: '',
      edges: [],
      nodes: [{ id: 'n', type: 'terminal', dragHandle: '.terminal-drag', position: { x, y: 1 }, data: {} as never }],
    },
  ],
});

const refusing = { setItem: () => { throw new Error('cheio'); } } as unknown as KeyValueStore;

// A saver that starts from revision 7 of the snapshot 'início', as its page
// does, whose page takes what it is given; `save(snapshot)` makes that the
// page's snapshot and saves it.
function saverOf(overrides: Partial<SaverDeps> = {}) {
  const start = snapshot('início');
  let page = start;
  const taken: TakenState[] = [];
  const told: ValuePath[][] = [];
  const saver = createSnapshotSaver({
    storage,
    inShell: true,
    save: async (_s, revision) => ({ revision: revision + 1 }),
    load: async () => null,
    stored: { revision: 7, snapshot: start },
    current: () => page,
    take: (state) => {
      taken.push(state);
      page = state.snapshot;
      saver.touched();
    },
    replacedHere: (paths) => told.push(paths),
    ...overrides,
  });
  // The user changed the page: timed as the page's store tells the saver.
  const setPage = (next: WorkspaceSnapshot) => {
    page = next;
    saver.touched();
  };
  const save = (next?: WorkspaceSnapshot, options?: SaveOptions) => {
    if (next) setPage(next);
    return saver.save(options);
  };
  return { ...saver, save, taken, told, page: () => page, setPage };
}

// A saver whose first save stays unanswered until `first` settles, each
// later one answered by `later`; what each save sent.
function behindUnanswered(later: (revision: number, chain?: SaveChain) => SaveAnswer) {
  const first = deferred<SaveAnswer>();
  const sent: { name: string; revision: number; chain?: SaveChain }[] = [];
  const saver = saverOf({
    save: (s, revision, _replaced, chain) => {
      sent.push({ name: s.workspaces[0].name, revision, chain });
      return sent.length === 1 ? first.promise : Promise.resolve(later(revision, chain));
    },
  });
  return { first, sent, saver };
}

let storage = memoryStorage();
beforeEach(() => {
  storage = memoryStorage();
});

describe('snapshot_save', () => {
  it('sends saves in order, each after the previous settled, also after a failure, with the page as its turn comes', async () => {
    const first = deferred<SaveAnswer>();
    const second = deferred<SaveAnswer>();
    const sent: [string, number][] = [];
    const answers = [first.promise, second.promise, Promise.resolve({ revision: 9 })];
    const saver = saverOf({
      save: (s, revision) => {
        sent.push([s.workspaces[0].name, revision]);
        return answers.shift()!;
      },
    });
    const one = saver.save(snapshot('um'));
    await vi.waitFor(() => expect(sent).toEqual([['um', 7]]));
    const two = saver.save(snapshot('dois'));
    const three = saver.save();
    first.reject('Formato de workspaces inválido.');
    await expect(one).rejects.toBe('Formato de workspaces inválido.');
    await vi.waitFor(() => expect(sent).toEqual([['um', 7], ['dois', 7]]));
    saver.setPage(snapshot('três'));
    second.resolve({ revision: 8 });
    await Promise.all([two, three]);
    // Each save is made from the revision the one before it landed as.
    expect(sent).toEqual([['um', 7], ['dois', 7], ['três', 8]]);
  });

  it('sends what the page holds as it goes right behind a save still unanswered, chained to it, and nothing when that save holds it all', async () => {
    const { first, sent, saver } = behindUnanswered((revision) => ({ revision: revision + 2 }));
    void saver.save(snapshot('um'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    await saver.save(undefined, { whenChanged: true, leaving: true });
    expect(sent).toHaveLength(1);
    await saver.save(snapshot('um dois'), { whenChanged: true, leaving: true });
    expect(sent).toEqual([
      { name: 'um', revision: 7, chain: { tag: sent[0].chain!.tag } },
      { name: 'um dois', revision: 7, chain: { tag: sent[1].chain!.tag, after: sent[0].chain!.tag } },
    ]);
    expect(sent[1].chain!.tag).not.toBe(sent[0].chain!.tag);
    first.resolve({ revision: 8 });
  });

  it("marks the save the window's close waits for, and no other", async () => {
    const chains: (SaveChain | undefined)[] = [];
    const saver = saverOf({ save: async (_s, revision, _replaced, chain) => (chains.push(chain), { revision: revision + 1 }) });
    await saver.save(snapshot('um'));
    await saver.save(snapshot('dois'), { closing: true });
    await saver.save(snapshot('três'), { whenChanged: true });
    expect(chains.map((chain) => chain?.closing)).toEqual([undefined, true, undefined]);
  });

  it("sends the close's save right behind a save still unanswered, chained to it, and takes what its answer says the keyring left out", async () => {
    const { first, sent, saver } = behindUnanswered((revision) => ({
      revision: revision + 2,
      secretsUnstored: { cards: [{ workspace: 'w', list: 'apis', card: 'a' }], reason: 'ocupado' },
    }));
    void saver.save(snapshot('um'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    // Nothing new since: the close's save goes all the same, for its answer.
    await saver.save(undefined, { closing: true });
    expect(sent[1]).toEqual({ name: 'um', revision: 7, chain: { tag: sent[1].chain!.tag, after: sent[0].chain!.tag, closing: true } });
    expect([...cardSecretStatus().unstored.values()]).toEqual(['ocupado']);
    first.resolve({ revision: 8 });
    unstoredSet(undefined);
  });

  it("waits its turn with the close's save that the store refuses behind a save not landed yet", async () => {
    const { first, sent, saver } = behindUnanswered((revision, chain) => (chain?.after ? { revision: 7, stale: true } : { revision: revision + 1 }));
    void saver.save(snapshot('um'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    const closing = saver.save(snapshot('um dois'), { closing: true });
    await vi.waitFor(() => expect(sent).toHaveLength(2));
    first.resolve({ revision: 8 });
    await closing;
    expect(sent.map(({ name, revision, chain }) => [name, revision, chain?.closing])).toEqual([
      ['um', 7, undefined],
      ['um dois', 7, true],
      ['um dois', 8, true],
    ]);
  });

  it('writes the sanitised snapshot to the mirror and to the back end', async () => {
    const saved: WorkspaceSnapshot[] = [];
    const { save } = saverOf({ save: async (s, revision) => (saved.push(s), { revision: revision + 1 }) });
    await save(snapshot('a', NaN));
    expect(saved[0].workspaces[0].nodes[0].position).toEqual({ x: 0, y: 1 });
    expect(JSON.parse(storage.getItem(MIRROR_KEY)!).workspaces[0].nodes[0].position).toEqual({ x: 0, y: 1 });
  });

  it('sends a change only when the store does not hold it, and every other save', async () => {
    const save = vi.fn(async (_s: WorkspaceSnapshot, revision: number) => ({ revision: revision + 1 }));
    const saver = saverOf({ save });
    await saver.save(snapshot('início'), { whenChanged: true });
    await saver.save(snapshot('outro'), { whenChanged: true });
    await saver.save(snapshot('outro'), { whenChanged: true });
    expect(save).toHaveBeenCalledTimes(1);
    // "Salvar agora", the save on close: sent whatever the store holds.
    await saver.save(snapshot('outro'));
    expect(save).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['fails outside Kestrova', false, 'rejects'],
    ['is ignored inside Kestrova', true, 'resolves'],
  ] as const)('a refused mirror write %s', async (_name, inShell, outcome) => {
    storage = refusing as never;
    const { save } = saverOf({ inShell });
    if (outcome === 'rejects') await expect(save(snapshot('a'))).rejects.toThrow('cheio');
    else await expect(save(snapshot('a'))).resolves.toBeUndefined();
  });

  it('follows where each answer says the secrets are kept without a system keyring', async () => {
    const answers = [{ revision: 8, secretsFile: '/casa/.local/share/Kestrova/secrets.json' }, { revision: 9 }];
    const { save } = saverOf({ save: async () => answers.shift()! });
    await save(snapshot('a'));
    expect(secretsFile()).toBe('/casa/.local/share/Kestrova/secrets.json');
    await save(snapshot('b'));
    expect(secretsFile()).toBeNull();
  });

  it('outside Kestrova only writes the mirror', async () => {
    const backEnd = vi.fn();
    await saverOf({ inShell: false, save: backEnd }).save(snapshot('a'));
    expect(backEnd).not.toHaveBeenCalled();
    expect(storage.getItem(MIRROR_KEY)).toContain('"a"');
  });
});

// Another page saved: the store holds `theirs` as revision 8.
const theirs = (): WorkspaceSnapshot => ({ ...snapshot('início'), theme: 'light' });
const loadTheirs = async (): Promise<LoadedSnapshot> => ({ state: theirs(), recovered: false, revision: 8 });

describe('a save the store refuses as stale', () => {
  it('takes the stored state, puts the page’s change on it and sends that from the stored revision', async () => {
    const sent: [WorkspaceSnapshot, number][] = [];
    const saver = saverOf({
      save: async (s, revision) => (sent.push([s, revision]), revision === 7 ? { stale: true, revision: 8 } : { revision: 9 }),
      load: loadTheirs,
    });
    const moved = snapshot('início', 300);
    saver.setPage(moved);
    await saver.save(moved);
    expect(sent.map(([, revision]) => revision)).toEqual([7, 8]);
    const resent = sent[1][0];
    expect(resent.theme).toBe('light');
    expect(resent.workspaces[0].nodes[0].position.x).toBe(300);
    const { edited, ...values } = resent;
    expect(Object.keys(edited!)).toContain('["workspaces","w","nodes","n","position","x"]');
    expect(saver.taken).toEqual([{ snapshot: values, lost: [], secretsPending: false }]);
  });

  it('gives up after a few rounds that all meet a newer state, and says so', async () => {
    let revision = 8;
    const saver = saverOf({
      save: async () => ({ stale: true, revision }),
      load: async () => ({ state: { ...theirs(), global: String(revision) }, recovered: false, revision: revision++ }),
    });
    await expect(saver.save(snapshot('mudado'))).rejects.toThrow('Outras páginas salvaram os workspaces a cada tentativa');
    expect(saver.taken).toHaveLength(MAX_REBASES);
  });
});

describe('a save heard from another page', () => {
  it('takes the newer state once, after the save in flight, and nothing for a revision it has', async () => {
    const answer = deferred<SaveAnswer>();
    const load = vi.fn(async (): Promise<LoadedSnapshot> => ({ ...(await loadTheirs()), revision: 9 }));
    const saver = saverOf({ save: () => answer.promise, load });
    const saving = saver.save(snapshot('meu'));
    const heard = [saver.heard(8), saver.heard(8), saver.heard(6)];
    answer.resolve({ revision: 8 });
    await Promise.all([saving, ...heard]);
    // Its own save landed as 8: nothing newer to take.
    expect(load).not.toHaveBeenCalled();

    await saver.heard(9);
    expect(load).toHaveBeenCalledTimes(1);
    expect(saver.page().theme).toBe('light');
  });

  it('keeps the page’s unsaved change on the state it takes', async () => {
    const saver = saverOf({ load: loadTheirs });
    saver.setPage({ ...snapshot('início'), global: 'Responda em português.' });
    await saver.heard(8);
    expect(saver.page()).toMatchObject({ theme: 'light', global: 'Responda em português.' });
  });
});

// The connection dropped and came back: to the same program, or to a later
// run, whose revisions begin anew and may meet those the page holds.
describe('a connection that came back', () => {
  it.each([
    ['at a later revision', 8],
    ['at the revision the page holds, which a later run may give out again', 7],
    ['at an earlier revision', 3],
  ])('takes what the program holds %s', async (_name, revision) => {
    const taken = vi.fn();
    const saver = saverOf({ load: async () => ({ state: theirs(), recovered: false, revision }), take: taken });
    await saver.heard();
    expect(taken.mock.calls.map(([state]) => state.snapshot.theme)).toEqual(['light']);
  });

  // The page's edit is made at 2000; the other page's at `at`.
  it.each([
    ['gives a text it held way to a later change another page saved there meanwhile, and says so', 3000, 'de outra página', [[['workspaces', 'w', 'name']]]],
    ['keeps a text it held over an earlier change another page saved there meanwhile', 1000, 'daqui', []],
    ['keeps a text it held over a change another page saved there untimed', undefined, 'daqui', []],
  ])('%s', async (_name, at, name, told) => {
    const theirs = { ...snapshot('de outra página'), ...(at && { edited: { '["workspaces","w","name"]': at } }) };
    const saver = saverOf({ load: async () => ({ state: theirs, recovered: false, revision: 8 }), clock: createEditClock(() => 2000) });
    saver.setPage(snapshot('daqui', 300));
    await saver.heard();
    expect(saver.page()).toMatchObject(snapshot(name, 300));
    expect(saver.told).toEqual(told);
  });

  it('hears the saves of a later run whose revisions begin below those heard before', async () => {
    const loads = [snapshot('antes', 50), snapshot('depois', 3), snapshot('de outra página', 4)];
    const saver = saverOf({
      load: async () => {
        const state = loads.shift()!;
        return { state, recovered: false, revision: state.workspaces[0].nodes[0].position.x };
      },
    });
    const name = () => saver.page().workspaces[0].name;
    await saver.heard(50);
    expect(name()).toBe('antes');
    await saver.heard();
    expect(name()).toBe('depois');
    await saver.heard(4);
    expect(name()).toBe('de outra página');
  });

  it('sends a save queued before it came back only on what the program there holds', async () => {
    const dropped = deferred<SaveAnswer>();
    const sent: [WorkspaceSnapshot, number][] = [];
    const answers = [dropped.promise, Promise.resolve({ revision: 8 })];
    const saver = saverOf({
      save: (s, revision) => (sent.push([s, revision]), answers.shift()!),
      load: async () => ({ state: theirs(), recovered: false, revision: 7 }),
    });
    const first = saver.save(snapshot('um'));
    await vi.waitFor(() => expect(sent).toHaveLength(1));
    const second = saver.save();
    const back = saver.heard();
    dropped.reject('A conexão com o backend local caiu antes da resposta.');
    await expect(first).rejects.toBeTruthy();
    await Promise.all([second, back]);
    expect(sent.map(([s, revision]) => [s.workspaces[0].name, s.theme, revision])).toEqual([
      ['um', undefined, 7],
      ['um', 'light', 7],
    ]);
  });

  it('keeps what another page changed in an instance whose adding landed though its answer was lost', async () => {
    const store = storeOf(snapshot('início'));
    let answerLost = true;
    const saver = saverOf({
      save: async (s, revision) => {
        const answer = await store.save(s, revision);
        if (!answerLost) return answer;
        answerLost = false;
        throw 'A conexão com o backend local caiu antes da resposta.';
      },
      load: store.load,
    });
    await expect(saver.save(withInstance(snapshot('início'), 'n2'))).rejects.toBeTruthy();
    const moved = (s: WorkspaceSnapshot) => ({
      ...s,
      workspaces: [{ ...s.workspaces[0], nodes: s.workspaces[0].nodes.map((node) => (node.id === 'n2' ? { ...node, position: { x: 500, y: 1 } } : node)) }],
    });
    await store.other(moved);
    await saver.heard();
    await saver.save();
    for (const held of [saver.page(), store.held()]) expect(held.workspaces[0].nodes.map((node) => node.position.x)).toEqual([0, 500]);
    expect(saver.told).toEqual([]);
  });
});

// A save that reaches the store, whose answer the dropped connection takes
// while `lost()` says so.
function answerLost(store: ReturnType<typeof storeOf>, lost: () => boolean, marks: string[][] = []) {
  return async (s: WorkspaceSnapshot, revision: number, replaced: string[]): Promise<SaveAnswer> => {
    marks.push(replaced);
    const answer = await store.save(s, revision);
    if (lost()) throw 'A conexão com o backend local caiu antes da resposta.';
    return answer;
  };
}

describe('a save whose answer the dropped connection took', () => {
  it('the page’s later edit stays, in the page and the store, and nobody is told another page changed it', async () => {
    const store = storeOf(snapshot('início'));
    let lost = true;
    const marks: string[][] = [];
    const saver = saverOf({ save: answerLost(store, () => lost, marks), load: store.load });
    await expect(saver.save(renamed(saver.page(), 'um'))).rejects.toBeTruthy();
    saver.setPage(renamed(saver.page(), 'um-dois'));
    lost = false;
    await saver.heard();
    await saver.save();
    for (const held of [saver.page(), store.held()]) expect(held.workspaces[0].name).toBe('um-dois');
    expect(saver.told).toEqual([]);
    expect(saver.taken.map((taken) => taken.lost)).toEqual([[]]);
    expect(marks.flat()).toEqual([]);
  });

  it.each([
    ['unchanged since, goes quietly', 0, []],
    ['moved since, goes and the page is told', 500, ['“Agente”']],
  ])('an instance it added that another page removed since stays removed: %s', async (_name, x, lostNames) => {
    const store = storeOf(snapshot('início'));
    let lost = true;
    const saver = saverOf({ save: answerLost(store, () => lost), load: store.load });
    const named = (s: WorkspaceSnapshot) => ({
      ...s,
      workspaces: [{ ...s.workspaces[0], nodes: [...s.workspaces[0].nodes, { ...s.workspaces[0].nodes[0], id: 'n2', data: { name: 'Agente' } as never }] }],
    });
    await expect(saver.save(named(saver.page()))).rejects.toBeTruthy();
    if (x) saver.setPage({ ...saver.page(), workspaces: [{ ...saver.page().workspaces[0], nodes: saver.page().workspaces[0].nodes.map((node) => (node.id === 'n2' ? { ...node, position: { x, y: 1 } } : node)) }] });
    // Another page took the instance and removed it.
    const other = saverOf({ save: store.save, load: store.load, stored: { revision: 7, snapshot: snapshot('início') } });
    await other.heard(8);
    expect(instances(other.page())).toEqual(['n', 'n2']);
    await other.save({ ...other.page(), workspaces: [{ ...other.page().workspaces[0], nodes: other.page().workspaces[0].nodes.filter((node) => node.id !== 'n2') }] });
    lost = false;
    await saver.heard();
    await saver.save();
    for (const held of [saver.page(), store.held()]) expect(instances(held)).toEqual(['n']);
    expect(saver.taken.map((taken) => taken.lost)).toEqual([lostNames]);
  });
});

// A page away from its program (offline, or the program stalled) holds its
// edits; as it comes back, the later of its edit and another page's saved
// meanwhile stays, and the page whose text gave way is told.
describe('edits held while away', () => {
  const titled = (s: WorkspaceSnapshot, title: string): WorkspaceSnapshot => ({
    ...s,
    workspaces: [{ ...s.workspaces[0], notes: [{ id: 'c1', title, body: '', position: { x: 0, y: 0 }, links: [] }] }],
  });
  const title = (s: WorkspaceSnapshot) => s.workspaces[0].notes![0].title;
  const TITLE: ValuePath = ['workspaces', 'w', 'notes', 'c1', 'title'];

  it.each([
    ['the held edit is later: it stays, and the page that saved first is told', 30, 'de B', 'a'],
    ['the other page’s edit is later: it stays, and the page that held its edit is told', 10, 'de A', 'b'],
  ] as const)('%s', async (_name, heldAt, kept, toldPage) => {
    const store = storeOf(titled(snapshot('início'), 'Ideias'));
    let clock = 0;
    const marks: string[][] = [];
    const send = (s: WorkspaceSnapshot, revision: number, replaced: string[]) => (marks.push(replaced), store.save(s, revision));
    const start = { revision: 7, snapshot: store.held() };
    const a = saverOf({ save: send, load: store.load, stored: start, clock: createEditClock(() => clock) });
    const b = saverOf({ save: send, load: store.load, stored: start, clock: createEditClock(() => clock) });
    // B is away: it holds what is typed.
    clock = heldAt;
    b.setPage(titled(b.page(), 'de B'));
    clock = 20;
    await a.save(titled(a.page(), 'de A'));
    clock = 40;
    await b.heard();
    await b.save();
    await a.heard(store.revision(), marks.at(-1));
    for (const held of [a.page(), b.page(), store.held()]) expect(title(held)).toBe(kept);
    expect({ a: a.told, b: b.told }).toEqual({ a: [], b: [], [toldPage]: [[TITLE]] });
  });
});

// The back end's store as far as saves go: a snapshot made from another
// revision is refused as stale, and another page may save into it.
function storeOf(start: WorkspaceSnapshot, revision = 7) {
  let held = { snapshot: start, revision };
  const save = async (snapshot: WorkspaceSnapshot, from: number): Promise<SaveAnswer> => {
    if (from !== held.revision) return { stale: true, revision: held.revision };
    held = { snapshot, revision: from + 1 };
    return { revision: held.revision };
  };
  return {
    save,
    load: async (): Promise<LoadedSnapshot> => ({ state: held.snapshot, recovered: false, revision: held.revision }),
    // Another page saves this change of what the store holds.
    other: (change: (snapshot: WorkspaceSnapshot) => WorkspaceSnapshot) => save(change(held.snapshot), held.revision),
    held: () => held.snapshot,
    revision: () => held.revision,
  };
}

const withInstance = (s: WorkspaceSnapshot, id: string): WorkspaceSnapshot => ({
  ...s,
  workspaces: [{ ...s.workspaces[0], nodes: [...s.workspaces[0].nodes, { ...s.workspaces[0].nodes[0], id }] }],
});
const renamed = (s: WorkspaceSnapshot, name: string): WorkspaceSnapshot => ({ ...s, workspaces: [{ ...s.workspaces[0], name }] });
const instances = (s: WorkspaceSnapshot) => s.workspaces[0].nodes.map((node) => node.id);

describe('a queued save never puts back what the page took before its turn', () => {
  it('heard during a slow load: the rename saved after it keeps the instance another page added', async () => {
    const store = storeOf(snapshot('início'));
    const loading = deferred<void>();
    const saver = saverOf({ save: store.save, load: () => loading.promise.then(store.load) });
    await store.other((s) => withInstance(s, 'x'));
    const taking = saver.heard(8);
    saver.setPage(renamed(saver.page(), 'Loja'));
    const autosave = saver.save(undefined, { whenChanged: true });
    loading.resolve();
    await Promise.all([taking, autosave]);
    expect(instances(store.held())).toEqual(['n', 'x']);
    expect(store.held().workspaces[0].name).toBe('Loja');
  });

  it('stale, with the save on close asked meanwhile: both saves keep the instance another page added', async () => {
    const store = storeOf(snapshot('início'));
    const answering = deferred<void>();
    const saver = saverOf({ save: (s, revision) => answering.promise.then(() => store.save(s, revision)), load: store.load });
    const autosave = saver.save(renamed(saver.page(), 'Loja'), { whenChanged: true });
    await store.other((s) => withInstance(s, 'x'));
    saver.setPage(renamed(saver.page(), 'Loja 2'));
    const onClose = saver.save();
    answering.resolve();
    await Promise.all([autosave, onClose]);
    expect(instances(store.held())).toEqual(['n', 'x']);
    expect(store.held().workspaces[0].name).toBe('Loja 2');
  });

  it('a workspace left out is left out of what the page holds when its turn comes', async () => {
    const store = storeOf(snapshot('início'));
    const saver = saverOf({ save: store.save, load: store.load });
    await store.other((s) => withInstance(s, 'x'));
    const without = (s: WorkspaceSnapshot) => ({ ...s, workspaces: [{ ...s.workspaces[0], nodes: s.workspaces[0].nodes.filter((node) => node.id !== 'n') }] });
    await saver.heard(8);
    await saver.save(undefined, { edit: without });
    expect(instances(store.held())).toEqual(['x']);
  });
});

// Two pages change one text meanwhile: the later save keeps its own and says
// which value it replaced; the page that wrote that value is told.
describe('a text replaced by another page’s later change', () => {
  const titled = (s: WorkspaceSnapshot, title: string): WorkspaceSnapshot => ({
    ...s,
    workspaces: [{ ...s.workspaces[0], notes: [{ id: 'c1', title, body: '', position: { x: 0, y: 0 }, links: [] }] }],
  });

  it('is named in the later save, and told to the page that wrote it', async () => {
    const store = storeOf(titled(snapshot('início'), 'Ideias'));
    const marks: string[][] = [];
    const send = (s: WorkspaceSnapshot, revision: number, replaced: string[]) => (marks.push(replaced), store.save(s, revision));
    const start = { revision: 7, snapshot: store.held() };
    const first = saverOf({ save: send, load: store.load, stored: start });
    first.setPage(start.snapshot);
    const second = saverOf({ save: send, load: store.load, stored: start });
    second.setPage(start.snapshot);

    await first.save(titled(first.page(), 'Ideias de lá'));
    await second.save(titled(second.page(), 'Ideias daqui'));
    expect(store.held().workspaces[0].notes![0].title).toBe('Ideias daqui');
    expect(marks.map((sent) => sent.length)).toEqual([0, 0, 1]);
    await second.heard(9, marks[2]);
    expect(second.told).toEqual([]);
    await first.heard(9, marks[2]);
    expect(first.told).toEqual([[['workspaces', 'w', 'notes', 'c1', 'title']]]);
    expect(first.page().workspaces[0].notes![0].title).toBe('Ideias daqui');
  });

  it('an edit made from the value the user saw replaces what another page stored meanwhile, and names it', async () => {
    const store = storeOf(titled(snapshot('início'), 'Ideias'));
    const marks: string[][] = [];
    const saver = saverOf({ save: (s, revision, replaced) => (marks.push(replaced), store.save(s, revision)), load: store.load, stored: { revision: 7, snapshot: store.held() } });
    await store.other((s) => titled(s, 'De lá'));
    await saver.heard(8);
    saver.replacing({ path: ['workspaces', 'w', 'notes', 'c1', 'title'], value: 'De lá' });
    await saver.save(titled(saver.page(), 'Daqui'));
    expect(marks).toEqual([[expect.stringMatching(/^[0-9a-f]{14}$/)]]);
  });
});

describe('autosave', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('saves once, 500 ms after the last of ten changes 100 ms apart', () => {
    const save = vi.fn(async () => {});
    const autosave = createAutosave(save, () => {});
    for (let i = 0; i < 10; i++) {
      autosave.changed();
      vi.advanceTimersByTime(100);
    }
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 101);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('saves changes that never pause once the first has waited its longest', () => {
    const save = vi.fn(async () => {});
    const autosave = createAutosave(save, () => {});
    for (let elapsed = 0; elapsed < AUTOSAVE_MAX_WAIT_MS; elapsed += 100) {
      expect(save).not.toHaveBeenCalled();
      autosave.changed();
      vi.advanceTimersByTime(100);
    }
    expect(save).toHaveBeenCalledTimes(1);
    for (let elapsed = 0; elapsed < AUTOSAVE_MAX_WAIT_MS; elapsed += 100) {
      autosave.changed();
      vi.advanceTimersByTime(100);
    }
    expect(save).toHaveBeenCalledTimes(2);
  });

  it('reports a failed save', async () => {
    const onError = vi.fn();
    const autosave = createAutosave(() => Promise.reject('Disco cheio.'), onError);
    autosave.changed();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(onError).toHaveBeenCalledWith('Disco cheio.');
  });

  it('flush saves a pending change at once and nothing when none is pending', () => {
    const save = vi.fn(async () => {});
    const autosave = createAutosave(save, () => {});
    autosave.flush();
    autosave.changed();
    autosave.flush();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS);
    expect(save).toHaveBeenCalledTimes(1);
  });
  // A save that may bring up the keyring's unlock prompt waits while the user
  // types elsewhere; the page going away sends it at once.
  it('a save told to hold waits as long as it is told, and a flush sends it at once', () => {
    const save = vi.fn(async () => {});
    let hold = 300;
    const autosave = createAutosave(save, () => {}, AUTOSAVE_DELAY_MS, () => hold);
    autosave.changed();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS + 299);
    expect(save).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(save).not.toHaveBeenCalled();
    hold = 0;
    vi.advanceTimersByTime(300);
    expect(save).toHaveBeenCalledTimes(1);

    hold = 1000;
    autosave.changed();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS);
    autosave.flush();
    expect(save).toHaveBeenCalledTimes(2);
  });
});
