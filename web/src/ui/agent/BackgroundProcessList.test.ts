import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { BackgroundProcessList } = await import('./BackgroundProcessList');
const { useBackgroundProcesses } = await import('./use_background_processes');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const onError = vi.fn();

function Probe() {
  const processes = useBackgroundProcesses('i1');
  return createElement(BackgroundProcessList, { id: 'i1', processes, inline: false, onError });
}

const emit = (kind: string, payload: Record<string, unknown>) =>
  act(() => bridge.fake.emit('kestrova-agent', { id: kind, time: Date.now(), kind, instanceId: 'i1', payload }));

describe('BackgroundProcessList', () => {
  const view = useTestRoot();
  const cards = () => [...view.host.querySelectorAll('.bg-task')];
  const button = (name: string) =>
    [...view.host.querySelectorAll('button')].find((entry) => entry.textContent === name) as HTMLButtonElement | undefined;

  beforeEach(async () => {
    // The events' shared listener stays registered across tests.
    bridge.fake.calls = [];
    bridge.fake.answer = () => Promise.resolve(null);
    onError.mockClear();
    await act(() => view.root.render(createElement(Probe)));
  });

  it('draws nothing without cards, then a running card with its command and tail', async () => {
    expect(view.host.querySelector('[aria-label="Processos em segundo plano"]')).toBeNull();
    await emit('bg_task', { taskId: 't1', description: 'servidor', command: 'npm run dev', output: '/tmp/log', started: Date.now() });
    await emit('bg_task_output', { taskId: 't1', tail: 'pronto em :5173' });
    const [card] = cards();
    expect(card.className).toBe('bg-task running');
    expect(card.querySelector('.bg-task-time')?.textContent).toBe('0:00');
    expect([card.querySelector('code')?.textContent, card.querySelector('pre')?.textContent]).toEqual(['npm run dev', 'pronto em :5173']);
    expect(card.querySelector('.bg-task-log')?.textContent).toBe('log: /tmp/log');
  });

  it('stops a card, which stays marked when the stop fails', async () => {
    bridge.fake.answer = () => Promise.reject('Tarefa não encontrada.');
    await emit('bg_task', { taskId: 't1', command: 'sleep 60' });
    await act(async () => button('Parar o processo')!.click());
    expect(bridge.fake.calls).toEqual([{ cmd: 'agent_task_stop', args: { id: 'i1', taskId: 't1' } }]);
    expect([button('Parar o processo')?.disabled, onError.mock.calls]).toEqual([true, [['Tarefa não encontrada.']]]);
  });

  it('a finished card reads its status and closes', async () => {
    await emit('bg_task', { taskId: 't1', command: 'make' });
    await emit('bg_task_done', { taskId: 't1', status: 'failed', summary: 'erro 2' });
    expect(cards()[0].className).toBe('bg-task done failed');
    expect(cards()[0].querySelector('.bg-task-time')?.textContent).toBe('falhou');
    await act(async () => (view.host.querySelector('[aria-label="Fechar card do processo"]') as HTMLButtonElement).click());
    expect(cards()).toEqual([]);
  });
});
