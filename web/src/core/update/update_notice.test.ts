import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/deferred';
import { createUpdateNotice, downloadPercent, UPDATE_CHECK_EVERY_MS, UPDATE_FIRST_CHECK_MS, updateShown, type UpdateTimers } from './update_notice';

// Timers the test fires by hand.
function handTimers() {
  const pending: { run: () => void; ms: number; every: boolean; live: boolean }[] = [];
  const add = (every: boolean) => (run: () => void, ms: number) => {
    const timer = { run, ms, every, live: true };
    pending.push(timer);
    return timer;
  };
  const stop = (handle: unknown) => void ((handle as { live: boolean }).live = false);
  const timers: UpdateTimers = { setTimeout: add(false), setInterval: add(true), clearTimeout: stop, clearInterval: stop };
  return { timers, pending };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('downloadPercent', () => {
  it.each([
    ['half', 50, 100, 50],
    ['rounded', 1, 3, 33],
    ['more than the total', 150, 100, 100],
    ['no total', 10, undefined, null],
    ['a zero total', 10, 0, null],
  ])('%s', (_name, received, total, percent) => {
    expect(downloadPercent(received, total)).toBe(percent);
  });
});

describe('the update notice', () => {
  it('checks 8 seconds after it starts, then every six hours, until stopped', async () => {
    const { timers, pending } = handTimers();
    const check = vi.fn(async () => null);
    const notice = createUpdateNotice({ check, install: async () => {}, beforeInstall: async () => {}, timers });
    const stop = notice.start();
    expect(pending.map(({ ms, every }) => [ms, every])).toEqual([
      [UPDATE_FIRST_CHECK_MS, false],
      [UPDATE_CHECK_EVERY_MS, true],
    ]);
    pending.forEach((timer) => timer.run());
    expect(check).toHaveBeenCalledTimes(2);
    stop();
    expect(pending.every((timer) => !timer.live)).toBe(true);
  });

  it('a put-off version stays hidden when found again; another shows', async () => {
    const answers = [{ version: '0.7.0', notes: null }, { version: '0.7.0', notes: null }, { version: '0.7.1', notes: 'x' }];
    const notice = createUpdateNotice({ check: async () => answers.shift()!, install: async () => {}, beforeInstall: async () => {} });
    await notice.checkNow();
    expect(updateShown(notice.store.getState())).toBe(true);
    notice.dismiss();
    expect(updateShown(notice.store.getState())).toBe(false);
    await notice.checkNow();
    expect(updateShown(notice.store.getState())).toBe(false);
    await notice.checkNow();
    expect(updateShown(notice.store.getState())).toBe(true);
  });

  it('a failed or empty check changes nothing', async () => {
    const answers: (() => Promise<unknown>)[] = [async () => ({ version: '1.0.0', notes: null }), async () => null, () => Promise.reject('sem rede')];
    const notice = createUpdateNotice({ check: () => answers.shift()!() as never, install: async () => {}, beforeInstall: async () => {} });
    for (let i = 0; i < 3; i++) await notice.checkNow();
    expect(notice.store.getState().update?.version).toBe('1.0.0');
  });

  it('saves first, then follows the download and the install', async () => {
    const saved = deferred<void>();
    const installing = deferred<void>();
    let progress: (message: { type: 'progress'; received: number; total?: number } | { type: 'installing' }) => void = () => {};
    const notice = createUpdateNotice({
      check: async () => ({ version: '2.0.0', notes: null }),
      beforeInstall: () => saved.promise,
      install: (on) => {
        progress = on;
        return installing.promise;
      },
    });
    await notice.checkNow();
    const done = notice.installNow();
    const phase = () => notice.store.getState().phase;
    expect(phase()).toEqual({ kind: 'downloading', percent: null });
    saved.resolve();
    await flush();
    progress({ type: 'progress', received: 10 });
    expect(phase()).toEqual({ kind: 'downloading', percent: null });
    progress({ type: 'progress', received: 30, total: 120 });
    expect(phase()).toEqual({ kind: 'downloading', percent: 25 });
    progress({ type: 'installing' });
    expect(phase()).toEqual({ kind: 'installing' });
    installing.resolve();
    await done;
  });

  it.each([
    { name: 'a failed save stops the install', save: () => Promise.reject(new Error('disco cheio')), installs: false, message: 'disco cheio' },
    { name: 'a failed install', save: async () => {}, installs: true, message: 'Falha ao baixar a atualização: 404' },
  ])('$name shows its text and can be tried again', async ({ save, installs, message }) => {
    const install = vi.fn(() => Promise.reject('Falha ao baixar a atualização: 404'));
    const beforeInstall = vi.fn(save);
    const notice = createUpdateNotice({ check: async () => ({ version: '2.0.0', notes: null }), beforeInstall, install });
    await notice.checkNow();
    await notice.installNow();
    expect(notice.store.getState().phase).toEqual({ kind: 'failed', message });
    await notice.installNow();
    expect(beforeInstall).toHaveBeenCalledTimes(2);
    expect(install).toHaveBeenCalledTimes(installs ? 2 : 0);
  });

  it.each([
    { name: 'the connection drops while installing: the program restarts, the page comes back', at: 'installing', lost: true, comesBack: 1 },
    { name: 'the connection drops while downloading', at: 'progress', lost: true, comesBack: 0 },
    { name: 'the install fails while connected', at: 'installing', lost: false, comesBack: 0 },
  ] as const)('$name', async ({ at, lost, comesBack }) => {
    const comeBack = vi.fn();
    const notice = createUpdateNotice({
      check: async () => ({ version: '2.0.0', notes: null }),
      beforeInstall: async () => {},
      install: async (on) => {
        on(at === 'installing' ? { type: 'installing' } : { type: 'progress', received: 1, total: 2 });
        throw 'A conexão com o backend local caiu antes da resposta.';
      },
      disconnected: () => lost,
      comeBack,
    });
    await notice.checkNow();
    await notice.installNow();
    expect(comeBack).toHaveBeenCalledTimes(comesBack);
    expect(notice.store.getState().phase).toEqual(
      comesBack ? { kind: 'installing' } : { kind: 'failed', message: 'A conexão com o backend local caiu antes da resposta.' },
    );
  });
});
