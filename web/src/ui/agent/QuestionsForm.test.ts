import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { QuestionsFormPrompt } = await import('./QuestionsFormPrompt');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const DEPLOY = {
  id: 'q1',
  header: 'Entrega',
  question: 'Onde publicar?',
  multiSelect: false,
  options: [{ label: 'Homologação' }, { label: 'Produção', description: 'clientes veem' }],
  allowOther: true,
  secret: false,
};
const TOKEN = { id: 'q2', question: 'Qual token?', multiSelect: false, options: [], allowOther: true, secret: true };

describe('QuestionsFormPrompt', () => {
  const view = useTestRoot();
  const onAnswered = vi.fn();
  const onError = vi.fn();
  const render = (questions: unknown[]) =>
    act(() =>
      view.root.render(createElement(QuestionsFormPrompt, { id: 'i1', approval: { requestId: 'r1', questions }, onAnswered, onError })),
    );
  const button = (text: string) =>
    [...view.host.querySelectorAll('button')].find((entry) => entry.textContent?.includes(text)) as HTMLButtonElement;
  const typeInto = (input: HTMLInputElement, text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });

  beforeEach(() => {
    bridge.fake.reset();
    onAnswered.mockReset();
    onError.mockReset();
  });

  it('answers with the chosen option and the typed secret once every question has a value', async () => {
    await render([DEPLOY, TOKEN]);
    const secret = view.host.querySelector<HTMLInputElement>('input[aria-label="Resposta para: Qual token?"]')!;
    expect([secret.type, secret.placeholder, button('Responder').disabled]).toEqual(['password', 'Sua resposta…', true]);
    await act(async () => button('Produção').click());
    expect([view.host.querySelector('header')?.textContent, button('Responder').disabled]).toEqual([
      ' O agente tem perguntas1 de 2 respondidas',
      true,
    ]);
    await typeInto(secret, 's3gredo');
    await act(async () => button('Responder').click());
    expect(bridge.fake.calls).toEqual([
      { cmd: 'agent_permission', args: { id: 'i1', requestId: 'r1', allow: true, answers: { q1: ['Produção'], q2: ['s3gredo'] } } },
    ]);
    expect(onAnswered).toHaveBeenCalledWith('r1');
  });

  it('keeps the form and reports the failure when the answer is refused', async () => {
    bridge.fake.answer = () => Promise.reject('Pedido expirado');
    await render([DEPLOY]);
    await act(async () => button('Pular').click());
    expect([onAnswered.mock.calls.length, onError.mock.calls, button('Pular').disabled]).toEqual([0, [['Pedido expirado']], false]);
  });

  it('a number key chooses the option of a single question, not while typing', async () => {
    await render([DEPLOY]);
    const other = view.host.querySelector<HTMLInputElement>('input')!;
    await act(async () => other.dispatchEvent(new KeyboardEvent('keydown', { key: '1', bubbles: true })));
    expect(button('Homologação').getAttribute('aria-checked')).toBe('false');
    await act(async () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '1', bubbles: true })));
    expect([button('Homologação').getAttribute('aria-checked'), button('Homologação').textContent]).toEqual(['true', '✓ Homologação']);
  });

  it('scrolls into view when shown and unmounts cleanly though scrolling answers a promise', async () => {
    const scroll = vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(() => Promise.resolve() as never);
    await render([DEPLOY]);
    expect(scroll).toHaveBeenCalledTimes(1);
    act(() => view.root.unmount());
    scroll.mockRestore();
  });
});
