import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { ApprovalPrompt } = await import('./ApprovalPrompt');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('ApprovalPrompt', () => {
  const view = useTestRoot();
  const onAnswered = vi.fn();
  const onError = vi.fn();
  const render = (approval: Record<string, unknown>) =>
    act(() => view.root.render(createElement(ApprovalPrompt, { id: 'i1', approval, cwd: '/w', onAnswered, onError })));
  const button = (text: string) => [...view.host.querySelectorAll('button')].find((entry) => entry.textContent === text)!;

  beforeEach(() => {
    bridge.fake.reset();
    onAnswered.mockReset();
    onError.mockReset();
  });

  it.each([
    { choice: 'Permitir esta ação', allow: true },
    { choice: 'Negar', allow: false },
  ])('$choice answers the shown request', async ({ choice, allow }) => {
    await render({ requestId: 'r1', toolName: 'Bash', input: { command: 'ls' } });
    await act(async () => button(choice).click());
    expect(bridge.fake.calls).toEqual([{ cmd: 'agent_permission', args: { id: 'i1', requestId: 'r1', allow, answers: null } }]);
    expect(onAnswered).toHaveBeenCalledWith('r1');
  });

  it('keeps the request when the answer fails', async () => {
    bridge.fake.answer = () => Promise.reject('Pedido expirado.');
    await render({ requestId: 'r1', toolName: 'Bash', input: {} });
    await act(async () => button('Negar').click());
    expect([onAnswered.mock.calls.length, onError.mock.calls]).toEqual([0, [['Pedido expirado.']]]);
  });

  it.each([
    { toolName: 'Bash', preview: true },
    { toolName: 'server/tool', preview: false },
    { toolName: '', preview: false },
  ])('tool "$toolName" shows its call: $preview', async ({ toolName, preview }) => {
    await render({ requestId: 'r1', toolName, input: { command: 'ls' } });
    expect([view.host.querySelector('.tool-call') !== null, view.host.textContent?.includes('"command": "ls"')]).toEqual([preview, true]);
  });

  it("names a background worker's task", async () => {
    await render({ requestId: 'r1', toolName: 'Edit', worker: 'w', workerLabel: 'Revisão', input: {} });
    expect(view.host.querySelector('header')?.textContent).toBe(' Permissão: Edit · tarefa em segundo plano (Revisão)');
  });
});
