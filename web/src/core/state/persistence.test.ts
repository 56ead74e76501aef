import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/deferred';
import { memoryStorage } from '../testing/memory_storage';
import { MIRROR_KEY, type KeyValueStore } from '../model/local_store';
import { AUTOSAVE_DELAY_MS, createAutosave, createSnapshotSaver } from './persistence';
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

describe('snapshot_save', () => {
  let storage = memoryStorage();
  beforeEach(() => {
    storage = memoryStorage();
  });

  it('sends saves in order, each after the previous settled, also after a failure', async () => {
    const first = deferred<void>();
    const second = deferred<void>();
    const sent: string[] = [];
    const answers = [first.promise, second.promise, Promise.resolve()];
    const save = createSnapshotSaver({
      storage,
      inShell: true,
      save: (s) => {
        sent.push(s.workspaces[0].name);
        return answers.shift()!;
      },
    });
    const one = save(snapshot('um'));
    const two = save(snapshot('dois'));
    const three = save(snapshot('três'));
    await vi.waitFor(() => expect(sent).toEqual(['um']));
    first.reject('Formato de workspaces inválido.');
    await expect(one).rejects.toBe('Formato de workspaces inválido.');
    await vi.waitFor(() => expect(sent).toEqual(['um', 'dois']));
    second.resolve();
    await Promise.all([two, three]);
    expect(sent).toEqual(['um', 'dois', 'três']);
  });

  it('writes the sanitised snapshot to the mirror and to the back end', async () => {
    const saved: WorkspaceSnapshot[] = [];
    const save = createSnapshotSaver({ storage, inShell: true, save: async (s) => void saved.push(s) });
    await save(snapshot('a', NaN));
    expect(saved[0].workspaces[0].nodes[0].position).toEqual({ x: 0, y: 1 });
    expect(JSON.parse(storage.getItem(MIRROR_KEY)!).workspaces[0].nodes[0].position).toEqual({ x: 0, y: 1 });
  });

  it.each([
    ['fails outside Kestrova', false, 'rejects'],
    ['is ignored inside Kestrova', true, 'resolves'],
  ] as const)('a refused mirror write %s', async (_name, inShell, outcome) => {
    const save = createSnapshotSaver({ storage: refusing, inShell, save: async () => {} });
    if (outcome === 'rejects') await expect(save(snapshot('a'))).rejects.toThrow('cheio');
    else await expect(save(snapshot('a'))).resolves.toBeUndefined();
  });

  it('follows where each answer says the secrets are kept without a system keyring', async () => {
    const answers = [{ secretsFile: '/casa/.local/share/Kestrova/secrets.json' }, null];
    const save = createSnapshotSaver({ storage, inShell: true, save: async () => answers.shift()! });
    await save(snapshot('a'));
    expect(secretsFile()).toBe('/casa/.local/share/Kestrova/secrets.json');
    await save(snapshot('b'));
    expect(secretsFile()).toBeNull();
  });

  it('outside Kestrova only writes the mirror', async () => {
    const backEnd = vi.fn();
    await createSnapshotSaver({ storage, inShell: false, save: backEnd })(snapshot('a'));
    expect(backEnd).not.toHaveBeenCalled();
    expect(storage.getItem(MIRROR_KEY)).toContain('"a"');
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
});
