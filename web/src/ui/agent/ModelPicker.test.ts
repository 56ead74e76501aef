import { act, createElement, useState } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { ModelPicker } from './ModelPicker';
import { useTestRoot } from '../testing/test_root';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const options = [
  { value: 'gpt-5', label: 'GPT-5' },
  { value: 'gpt-5-codex', label: 'GPT-5 Codex' },
];

let stored = '';
function Harness() {
  const [value, setValue] = useState('');
  return createElement(ModelPicker, {
    value,
    options,
    onChange: (next: string) => {
      stored = next;
      setValue(next);
    },
  });
}

describe('ModelPicker', () => {
  const view = useTestRoot();
  const input = () => view.host.querySelector('input')!;
  const entries = () => [...view.host.querySelectorAll('[role="option"]')];
  const labels = () => entries().map((entry) => entry.querySelector('.picker-option-label')!.textContent);
  const press = (key: string) =>
    act(() => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      input().dispatchEvent(event);
      return event;
    });
  const type = (text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input(), text);
      input().dispatchEvent(new Event('input', { bubbles: true }));
    });

  beforeEach(async () => {
    stored = '';
    await act(() => view.root.render(createElement(Harness)));
  });

  it('stores exactly the trimmed text of a typed identifier the catalogue lacks', async () => {
    await type('  codex ');
    expect(labels()).toEqual(['GPT-5 Codex', 'Usar “codex”']);
    await press('ArrowDown');
    await press('Enter');
    expect(stored).toBe('codex');
    expect(entries()).toHaveLength(0);
  });

  it('opens from the toggle with the empty choice first and selected, keeping the focus in the field', async () => {
    input().focus();
    await act(() => view.host.querySelector<HTMLButtonElement>('[aria-label="Mostrar modelos"]')!.click());
    expect(labels()).toEqual(['Padrão da CLI', 'GPT-5', 'GPT-5 Codex']);
    expect(entries()[0].getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(input());
  });

  it('wraps the highlight and chooses with Enter', async () => {
    await press('ArrowDown');
    await press('ArrowUp');
    await press('Enter');
    expect(stored).toBe('gpt-5-codex');
    expect(input().value).toBe('gpt-5-codex');
  });

  it('closes on Escape without letting the key reach the dialog', async () => {
    await press('ArrowDown');
    const event = await press('Escape');
    expect(event.defaultPrevented).toBe(true);
    expect(entries()).toHaveLength(0);
    expect((await press('Escape')).defaultPrevented).toBe(false);
  });
});
