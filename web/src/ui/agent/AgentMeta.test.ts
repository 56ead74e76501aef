import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CliAccount, InstanceData } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { AgentMeta } = await import('./AgentMeta');
const { INITIAL_AGENT_STATUS } = await import('../../core/agent/agent_status');
const { oneWorkspaceStore, storedData } = await import('../../core/testing/one_workspace_store');
const { StoreProvider } = await import('../app_context');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const accounts: CliAccount[] = [{ id: 'a1', tool: 'claude', name: 'Empresa', configDir: '/contas/a1' }];
const base: InstanceData = { name: 'Ana', tool: 'claude', role: 'Livre', instructions: '', cwd: '' };

describe('AgentMeta', () => {
  const view = useTestRoot();
  const notify = vi.fn();
  const onError = vi.fn();
  let store = oneWorkspaceStore();
  const storedAccount = () => storedData(store.getState(), 'i1')?.account;
  const render = (data: Partial<InstanceData>, open = false, session: { model: string; effort: string } | null = null) => {
    store = oneWorkspaceStore(accounts, { i1: { ...base, ...data } });
    return act(() =>
      view.root.render(
        createElement(
          StoreProvider,
          { value: store },
          createElement(AgentMeta, {
            id: 'i1',
            data: { ...base, ...data },
            status: { ...INITIAL_AGENT_STATUS, open, session },
            open,
            notify,
            onError,
          }),
        ),
      ),
    );
  };
  const chooseAccount = async (name: string) => {
    await act(() => view.host.querySelector<HTMLButtonElement>('[aria-label="Conta de Ana"]')!.click());
    const option = [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find((node) => node.textContent?.startsWith(name))!;
    await act(async () => option.click());
  };

  beforeEach(() => {
    bridge.fake.reset();
    notify.mockClear();
    onError.mockClear();
  });

  it.each([
    ['the session model over the stored one', { model: 'opus', effort: 'low' }, { model: 'claude-haiku-4-5-20251001', effort: 'high' }, 'Haiku 4.5esforço alto'],
    ['the stored model', { model: 'opus', effort: '' }, null, 'Opus'],
    ['no model', {}, null, 'modelo padrão'],
  ])('shows %s', async (_, data, session, text) => {
    await render({ ...data, tool: 'opencode' }, false, session);
    expect(view.host.textContent).toBe(`${text}keys do OpenCode`);
  });

  it('switches a running session before storing the chosen account', async () => {
    await render({}, true);
    await chooseAccount('Empresa');
    expect(bridge.fake.calls).toEqual([{ cmd: 'agent_switch_account', args: { id: 'i1', account: '/contas/a1' } }]);
    expect(storedAccount()).toBe('a1');
    expect(notify).toHaveBeenCalledWith('Conta: Empresa.', 'info');
  });

  it('stores nothing when the switch fails', async () => {
    bridge.fake.answer = () => Promise.reject(new Error('Sessão ocupada.'));
    await render({}, true);
    await chooseAccount('Empresa');
    expect(storedAccount()).toBeUndefined();
    expect(onError).toHaveBeenCalledWith('Sessão ocupada.');
  });

  it('stores rotation at once without a command', async () => {
    await render({ account: 'a1' });
    await chooseAccount('Rodízio');
    expect([bridge.fake.calls, storedAccount()]).toEqual([[], 'auto']);
  });
});
