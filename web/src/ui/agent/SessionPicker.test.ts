import { act, createElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';
import { SessionPicker } from './SessionPicker';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const sessions = [
  { id: 's1', title: 'Função de login', updated: Date.now() - 70_000, branch: 'main' },
  { id: 's2', title: 'Teste do cadastro' },
  { id: 's3', title: 'Login com teste' },
];

describe('SessionPicker', () => {
  const view = useTestRoot();
  const onPick = vi.fn();
  const onClose = vi.fn();
  const render = (props: Partial<Parameters<typeof SessionPicker>[0]> = {}) =>
    act(() =>
      view.root.render(
        createElement(SessionPicker, { sessions, current: 's2', error: '', tool: 'Claude Code', onPick, onClose, ...props }),
      ),
    );
  const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement;
  const rows = () => [...document.querySelectorAll('[role="option"]')].map((row) => row.textContent);
  const highlighted = () => document.querySelector('[aria-selected="true"] .session-title')?.textContent;
  const press = (key: string) =>
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });
  const search = (text: string) =>
    act(() => {
      const input = document.querySelector('[aria-label="Buscar conversa"]') as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });

  it('lists every conversation with its age or the current mark, and its branch', async () => {
    await render();
    expect(rows()).toEqual(['Função de loginhá 1 minuto main', 'Teste do cadastroconversa atual', 'Login com teste']);
    expect(dialog().textContent).toContain('Claude Code');
  });

  it('searches without accents, for every word, and starts from the initial query', async () => {
    await render({ initialQuery: 'funcao' });
    expect(rows()).toHaveLength(1);
    await search('teste login');
    expect(rows()).toEqual(['Login com teste']);
  });

  it('Down wraps from the last row to the first; Enter picks the highlighted row', async () => {
    await render();
    await press('ArrowUp');
    expect(highlighted()).toBe('Login com teste');
    await press('ArrowDown');
    expect(highlighted()).toBe('Função de login');
    await press('Enter');
    expect(onPick).toHaveBeenLastCalledWith(sessions[0]);
  });

  it('Enter on the current conversation does nothing and the dialog stays', async () => {
    onPick.mockClear();
    await render();
    await press('ArrowDown');
    await press('Enter');
    expect([onPick.mock.calls.length, dialog()]).toEqual([0, expect.anything()]);
  });

  it.each([
    { name: 'while loading', props: { sessions: undefined }, text: 'Buscando conversas desta pasta…' },
    { name: 'an error', props: { sessions: [], error: 'A CLI não respondeu com a lista de conversas.' }, text: 'A CLI não respondeu com a lista de conversas.' },
    { name: 'an empty list', props: { sessions: [] }, text: 'Nenhuma conversa anterior nesta pasta.' },
    { name: 'no match', props: { initialQuery: 'deploy' }, text: 'Nenhuma conversa com esse texto.' },
  ])('shows $name', async ({ props, text }) => {
    await render(props);
    expect(dialog().querySelector('.session-empty')?.textContent?.trim()).toBe(text);
  });

  it('Escape and a press on the backdrop close it', async () => {
    onClose.mockClear();
    await render();
    await press('Escape');
    await act(() => {
      document.querySelector('.modal-backdrop')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
