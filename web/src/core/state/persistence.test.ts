import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/deferred';
import { memoryStorage } from '../testing/memory_storage';
import { MIRROR_KEY, type KeyValueStore } from '../model/local_store';
import type { LoadedSnapshot, SaveAnswer } from '../commands/storage';
import { AUTOSAVE_DELAY_MS, MAX_REBASES, createAutosave, createSnapshotSaver, type SaverDeps, type TakenState } from './persistence';
import { secretsFile } from '../model/secrets_file';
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
// does, whose page takes what it is given.
function saverOf(overrides: Partial<SaverDeps> = {}) {
  const start = snapshot('início');
  let page = start;
  const taken: TakenState[] = [];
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
    },
    ...overrides,
  });
  return { ...saver, taken, page: () => page, setPage: (next: WorkspaceSnapshot) => (page = next) };
}

let storage = memoryStorage();
beforeEach(() => {
  storage = memoryStorage();
});

describe('snapshot_save', () => {
  it('sends saves in order, each after the previous settled, also after a failure', async () => {
    const first = deferred<SaveAnswer>();
    const second = deferred<SaveAnswer>();
    const sent: [string, number][] = [];
    const answers = [first.promise, second.promise, Promise.resolve({ revision: 9 })];
    const { save } = saverOf({
      save: (s, revision) => {
        sent.push([s.workspaces[0].name, revision]);
        return answers.shift()!;
      },
    });
    const one = save(snapshot('um'));
    const two = save(snapshot('dois'));
    const three = save(snapshot('três'));
    await vi.waitFor(() => expect(sent).toEqual([['um', 7]]));
    first.reject('Formato de workspaces inválido.');
    await expect(one).rejects.toBe('Formato de workspaces inválido.');
    await vi.waitFor(() => expect(sent).toEqual([['um', 7], ['dois', 7]]));
    second.resolve({ revision: 8 });
    await Promise.all([two, three]);
    // Each save is made from the revision the one before it landed as.
    expect(sent).toEqual([['um', 7], ['dois', 7], ['três', 8]]);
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
    expect(saver.taken).toEqual([{ snapshot: resent, lost: [], secretsPending: false }]);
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

  it.each([
    ['takes it when another page saved meanwhile', 8, 'light'],
    ['takes nothing when none did', 7, undefined],
  ])('after a dropped connection %s', async (_name, revision, theme) => {
    const taken = vi.fn();
    const saver = saverOf({ load: async () => ({ state: theirs(), recovered: false, revision }), take: taken });
    await saver.heard();
    expect(taken.mock.calls.map(([state]) => state.snapshot.theme)).toEqual(theme ? [theme] : []);
  });

  it('keeps the page’s unsaved change on the state it takes', async () => {
    const saver = saverOf({ load: loadTheirs });
    saver.setPage({ ...snapshot('início'), global: 'Responda em português.' });
    await saver.heard(8);
    expect(saver.page()).toMatchObject({ theme: 'light', global: 'Responda em português.' });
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
