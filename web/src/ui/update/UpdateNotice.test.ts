import { act, createElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../../core/testing/deferred';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { UpdateNotice } = await import('./UpdateNotice');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Progress = { type: 'progress'; received: number; total?: number } | { type: 'installing' };

describe('UpdateNotice', () => {
  const view = useTestRoot();
  let offered: { version: string; notes: null } | null;
  let installing: ReturnType<typeof deferred<void>>;
  let channel: { deliver(seq: number, message: Progress): void } | null;
  let seq: number;
  let saves: number;

  beforeEach(() => {
    vi.useFakeTimers();
    bridge.fake.reset();
    offered = { version: '0.7.0', notes: null };
    installing = deferred<void>();
    channel = null;
    seq = 0;
    saves = 0;
    bridge.fake.answer = async ({ cmd, args }) => {
      if (cmd === 'update_check') return offered;
      if (cmd !== 'update_install') return null;
      channel = args.onEvent as typeof channel;
      return installing.promise;
    };
  });
  afterEach(() => vi.useRealTimers());

  async function show() {
    const page = { ...testPage(oneWorkspaceStore()), saveSnapshot: async () => void saves++ };
    await act(async () => view.root.render(createElement(PageProvider, { page }, createElement(UpdateNotice))));
    await tick(8_000);
  }
  const tick = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
  const text = () => view.host.querySelector('.update-notice')?.textContent ?? null;
  const label = (button: Element) => button.getAttribute('aria-label') ?? button.textContent;
  const buttons = () => [...view.host.querySelectorAll('.update-notice button')].map(label);
  const press = (name: string) =>
    act(async () => [...view.host.querySelectorAll<HTMLButtonElement>('.update-notice button')].find((button) => label(button) === name)!.click());
  // The back end's messages on the install's channel, in order.
  const send = (message: Progress) => act(async () => channel!.deliver(seq++, message));
  const bar = () => view.host.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow');

  it('shows a release found 8 seconds after it is mounted, with its buttons', async () => {
    await show();
    expect(text()).toContain('Nova versão 0.7.0 disponível');
    expect(text()).toContain('O Kestrova salva seus workspaces e reinicia. Terminais e agentes em execução serão encerrados.');
    expect(buttons()).toEqual(['Depois', 'Atualizar agora', 'Fechar']);
  });

  it('nothing before the first check, nor when none is offered', async () => {
    offered = null;
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(oneWorkspaceStore()) }, createElement(UpdateNotice))));
    await tick(7_999);
    expect(bridge.fake.commands()).toEqual([]);
    await tick(1);
    expect(bridge.fake.commands()).toEqual(['update_check']);
    expect(text()).toBeNull();
  });

  it.each(['Depois', 'Fechar'])('"%s" puts the version off: found again it stays hidden, a newer one shows', async (button) => {
    await show();
    await press(button);
    expect(text()).toBeNull();
    await tick(21_600_000);
    expect(text()).toBeNull();
    offered = { version: '0.7.1', notes: null };
    await tick(21_600_000);
    expect(text()).toContain('Nova versão 0.7.1 disponível');
  });

  it('saves, then downloads without buttons: no size, a percent, more than the size, installing', async () => {
    await show();
    await press('Atualizar agora');
    expect(saves).toBe(1);
    expect(text()).toContain('Baixando atualização…');
    expect([buttons(), bar()]).toEqual([[], '0']);
    await send({ type: 'progress', received: 100 });
    expect([text()?.includes('Baixando atualização…'), bar()]).toEqual([true, '0']);
    await send({ type: 'progress', received: 300, total: 1200 });
    expect([text()?.includes('Baixando atualização · 25%'), bar()]).toEqual([true, '25']);
    await send({ type: 'progress', received: 1500, total: 1200 });
    expect(text()).toContain('Baixando atualização · 100%');
    await send({ type: 'installing' });
    expect(text()).toContain('Instalando… o Kestrova vai reiniciar em instantes.');
    expect(buttons()).toEqual([]);
  });

  it('a failed install says why and offers to try again', async () => {
    await show();
    await press('Atualizar agora');
    await act(async () => installing.reject('Falha ao baixar a atualização: conexão recusada'));
    expect(text()).toContain('Não foi possível atualizar: Falha ao baixar a atualização: conexão recusada');
    expect(buttons()).toEqual(['Depois', 'Tentar de novo', 'Fechar']);
  });
});
