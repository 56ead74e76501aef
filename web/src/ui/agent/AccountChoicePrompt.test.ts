import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CliAccount } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { AccountChoicePrompt } = await import('./AccountChoicePrompt');
const { INITIAL_AGENT_STATUS } = await import('../../core/agent/agent_status');
const { oneWorkspaceStore, storedData } = await import('../../core/testing/one_workspace_store');
const { StoreProvider } = await import('../app_context');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const accounts: CliAccount[] = [
  { id: 'a1', tool: 'claude', name: 'Pessoal', configDir: '/c/a1' },
  { id: 'a2', tool: 'claude', name: 'Empresa', configDir: '/c/a2' },
];
const data = (account: string) => ({ name: 'Ana', tool: 'claude', role: 'Livre', instructions: '', cwd: '/w', account });

describe('AccountChoicePrompt', () => {
  const view = useTestRoot();
  const onCleared = vi.fn();
  const onError = vi.fn();
  let store = oneWorkspaceStore();
  const storedAccount = () => storedData(store.getState(), 'i1')?.account;
  const render = (account: string) => {
    store = oneWorkspaceStore(accounts, { i1: data(account) });
    return act(() =>
      view.root.render(
        createElement(
          StoreProvider,
          { value: store },
          createElement(AccountChoicePrompt, {
            id: 'i1',
            data: data(account),
            status: {
              ...INITIAL_AGENT_STATUS,
              account: '/c/a1',
              accountChoice: { reason: 'Limite atingido', choices: [{ dir: '/c/a2', name: 'Empresa' }, { dir: '/x' }] },
            },
            onCleared,
            onError,
          }),
        ),
      ),
    );
  };
  const button = (text: string) => [...view.host.querySelectorAll('button')].find((entry) => entry.textContent === text)!;

  beforeEach(() => {
    bridge.fake.reset();
    onCleared.mockReset();
    onError.mockReset();
  });

  it('names the reason and the account', async () => {
    await render('auto');
    expect(view.host.querySelector('header')?.textContent).toBe(' Limite atingido na conta rodízio · Pessoal');
    expect(button('Continuar com outra conta')).toBeDefined();
  });

  it.each([
    { name: 'a chosen account is stored', setting: 'a1', stored: 'a2' },
    { name: 'rotation stays on', setting: 'auto', stored: 'auto' },
  ])('$name', async ({ setting, stored }) => {
    await render(setting);
    await act(async () => button('Continuar com Empresa').click());
    expect(bridge.fake.calls).toEqual([{ cmd: 'agent_switch_account', args: { id: 'i1', account: '/c/a2' } }]);
    expect([storedAccount(), onCleared.mock.calls.length]).toEqual([stored, 1]);
  });

  it('keeps the prompt when the switch fails', async () => {
    bridge.fake.answer = () => Promise.reject('Conta sem login.');
    await render('a1');
    await act(async () => button('Continuar com Empresa').click());
    expect([onCleared.mock.calls.length, onError.mock.calls, storedAccount()]).toEqual([0, [['Conta sem login.']], 'a1']);
  });

  it('stops the instance', async () => {
    await render('');
    await act(async () => button('Parar').click());
    expect([bridge.fake.commands(), onCleared.mock.calls.length]).toEqual([['agent_stop'], 1]);
  });
});
