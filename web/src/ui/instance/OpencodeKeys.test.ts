import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogProvider } from '../../core/agent/model_catalog';
import type { KeyedProvider } from '../../core/commands/accounts';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { OpencodeKeys } = await import('./OpencodeKeys');
const { platformSet } = await import('../../core/platform');
platformSet('linux');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PROVIDERS: CatalogProvider[] = [
  { id: 'groq', name: 'Groq', env: ['GROQ_API_KEY'] },
  { id: 'xai', name: 'xAI', env: [] },
];

describe('the OpenCode keys section', () => {
  const view = useTestRoot();
  let stored: KeyedProvider[];
  let changes: number;

  beforeEach(() => {
    bridge.fake.reset();
    stored = [];
    changes = 0;
    bridge.fake.answer = async ({ cmd, args }) => {
      if (cmd === 'opencode_key_save') {
        if (args.id === 'ruim') throw 'Provedor ou key inválidos.';
        stored = [...stored.filter((entry) => entry.id !== args.id), { id: args.id as string, name: args.name as string }];
      }
      if (cmd === 'opencode_key_delete') stored = stored.filter((entry) => entry.id !== args.id);
      return stored;
    };
  });

  const show = () =>
    act(async () => view.root.render(createElement(OpencodeKeys, { providers: PROVIDERS, onChange: () => (changes += 1) })));
  const input = (label: string) => view.host.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
  const button = (name: string) =>
    [...view.host.querySelectorAll<HTMLButtonElement>('button')].find(
      (entry) => entry.textContent === name || entry.getAttribute('aria-label') === name,
    )!;
  const type = (field: HTMLInputElement, text: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const press = (field: HTMLElement, key: string) =>
    act(async () => void field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })));
  const listed = () => [...view.host.querySelectorAll('.opencode-key-list li')].map((entry) => entry.querySelector('strong')?.textContent);
  const calls = (cmd: string) => bridge.fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  const note = () => view.host.querySelector('.opencode-keys > p:last-child');

  it('lists the saved keys on opening, and saves a key with the provider name the catalogue gives', async () => {
    stored = [{ id: 'deepseek', name: 'DeepSeek' }];
    await show();
    expect(calls('opencode_keys_list')).toEqual([{}]);
    expect(listed()).toEqual(['DeepSeek']);
    expect(view.host.textContent).toContain('Os modelos desses provedores já aparecem no campo Modelo. Os modelos grátis');
    expect(note()?.textContent).toBe(
      'Escolha o provedor (DeepSeek, xAI/Grok, OpenRouter…) e cole a key. Ela fica no chaveiro do sistema (Secret Service).',
    );

    expect(button('Salvar').disabled).toBe(true);
    await type(input('Provedor'), ' groq ');
    expect(input('Key de API').placeholder).toBe('Key (GROQ_API_KEY)');
    expect(button('Salvar').disabled).toBe(true);
    await type(input('Key de API'), 'gsk-1');
    await press(input('Key de API'), 'Enter');
    expect(calls('opencode_key_save')).toEqual([{ id: 'groq', name: 'Groq', key: 'gsk-1' }]);
    expect(listed()).toEqual(['DeepSeek', 'Groq']);
    expect([input('Provedor').value, input('Key de API').value]).toEqual(['', '']);
    expect(changes).toBe(1);
  });

  it('names a key of a provider the catalogue does not know by its id, and removes keys', async () => {
    await show();
    expect(view.host.textContent).toContain('Nenhuma key salva ainda.');
    expect(view.host.textContent).not.toContain('Os modelos desses provedores');
    await type(input('Provedor'), 'meu-proxy');
    expect(input('Key de API').placeholder).toBe('Key de API');
    await type(input('Key de API'), 'k');
    await act(async () => button('Salvar').click());
    expect(calls('opencode_key_save')).toEqual([{ id: 'meu-proxy', name: 'meu-proxy', key: 'k' }]);

    await act(async () => button('Remover key de meu-proxy').click());
    expect(calls('opencode_key_delete')).toEqual([{ id: 'meu-proxy' }]);
    expect(listed()).toEqual([]);
    expect(changes).toBe(2);
  });

  it('shows a refusal in its note and keeps what was typed', async () => {
    await show();
    await type(input('Provedor'), 'ruim');
    await type(input('Key de API'), 'k');
    await press(input('Key de API'), 'Enter');
    expect(note()?.textContent).toBe('Provedor ou key inválidos.');
    expect(note()?.getAttribute('role')).toBe('alert');
    expect(input('Provedor').value).toBe('ruim');
    expect(changes).toBe(0);
  });
});
