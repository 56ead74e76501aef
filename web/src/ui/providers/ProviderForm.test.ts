import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProviderListing } from '../../core/commands/accounts';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { ProviderForm } = await import('./ProviderForm');
const { platformSet } = await import('../../core/platform');
const { deferred } = bridge;
platformSet('linux');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LOCAL: ProviderListing = { id: 'p1', name: 'Local', baseUrl: 'http://localhost:8080/v1', model: 'qwen', hasKey: false };
const KEYED: ProviderListing = { id: 'p2', name: 'Groq', baseUrl: 'https://api.groq.com/openai/v1', model: 'llama', hasKey: true };

describe('the provider form', () => {
  const view = useTestRoot();
  // Model list answers in the order asked; each test settles them.
  let modelAnswers: ReturnType<typeof deferred<string[]>>[];
  let saved: ProviderListing[];
  let deleted: string[];

  beforeEach(() => {
    bridge.fake.reset();
    modelAnswers = [];
    saved = [];
    deleted = [];
    bridge.fake.answer = async ({ cmd, args }) => {
      if (cmd === 'ai_provider_models') {
        const answer = deferred<string[]>();
        modelAnswers.push(answer);
        return answer.promise;
      }
      if (cmd === 'ai_provider_test') return 'm respondeu: {"ok": true}';
      if (cmd === 'ai_provider_save') return { ...(args.provider as object), id: 'novo', hasKey: true };
      return null;
    };
  });

  const show = (editing?: ProviderListing) =>
    act(async () =>
      view.root.render(
        createElement(ProviderForm, {
          editing,
          onSaved: (provider: ProviderListing) => saved.push(provider),
          onDeleted: (id: string) => deleted.push(id),
          onCancel: () => undefined,
        }),
      ),
    );
  const form = () => view.host.querySelector('form')!;
  const field = (label: string) =>
    [...view.host.querySelectorAll<HTMLElement>('label.field, .field')]
      .find((entry) => entry.querySelector('.label')?.textContent === label)!
      .querySelector<HTMLInputElement>('input')!;
  const button = (name: string) =>
    [...view.host.querySelectorAll<HTMLButtonElement>('button')].find(
      (entry) => entry.textContent?.trim() === name || entry.getAttribute('aria-label') === name,
    )!;
  const click = (name: string) => act(async () => button(name).click());
  const type = (input: HTMLInputElement, text: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const leave = (input: HTMLInputElement) => act(async () => void input.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
  const answerModels = (index: number, models: string[] | string) =>
    act(async () => (typeof models === 'string' ? modelAnswers[index].reject(models) : modelAnswers[index].resolve(models)));
  const calls = (cmd: string) => bridge.fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  const chooseOption = async (label: string, option: string) => {
    await click(label);
    const entry = [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find(
      (item) => item.querySelector('.picker-option-label')?.textContent === option,
    )!;
    await act(async () => entry.click());
  };
  const modelPicker = () => view.host.querySelector<HTMLButtonElement>('button.picker-field[aria-label="Modelo"]');

  it('starts new on DeepSeek and asks for models only once a key is typed', async () => {
    await show();
    expect(form().getAttribute('aria-label')).toBe('Novo provedor');
    expect(view.host.querySelector('h3')?.textContent).toBe('Provedor por API key');
    expect(field('URL base').value).toBe('https://api.deepseek.com');
    expect(field('Nome').value).toBe('DeepSeek');
    expect(field('Modelo').value).toBe('deepseek-chat');
    expect(field('API key').placeholder).toBe('Cole a key aqui');
    expect(view.host.textContent).toContain('A lista de modelos carrega depois da key.');
    expect(view.host.textContent).toContain('A key fica no chaveiro do sistema (Secret Service), não nos arquivos do Kestrova.');

    await leave(field('URL base'));
    expect(calls('ai_provider_models')).toEqual([]);
    await type(field('API key'), 'sk-1');
    await leave(field('API key'));
    expect(calls('ai_provider_models')).toEqual([
      { provider: { id: '', name: 'DeepSeek', baseUrl: 'https://api.deepseek.com', model: 'deepseek-chat' }, key: 'sk-1' },
    ]);
    expect(field('Modelo').placeholder).toBe('Carregando modelos…');
    await answerModels(0, ['deepseek-chat', 'deepseek-reasoner']);
    expect(modelPicker()?.textContent).toBe('deepseek-chat');
  });

  it.each([
    { service: 'Ollama (local)', key: '', asks: [{ baseUrl: 'http://localhost:11434/v1', key: null }], hint: 'ex.: qwen2.5-coder' },
    { service: 'Groq', key: '', asks: [], hint: 'nome do modelo' },
    { service: 'Groq', key: 'gsk-1', asks: [{ baseUrl: 'https://api.groq.com/openai/v1', key: 'gsk-1' }], hint: 'nome do modelo' },
    { service: 'Outro (compatível com OpenAI)', key: 'sk-1', asks: [], hint: 'nome do modelo' },
  ])('choosing $service with the key "$key" sets the preset and asks for its models when it can', async ({ service, key, asks, hint }) => {
    await show();
    if (key) await type(field('API key'), key);
    await chooseOption('Serviço', service);
    expect(calls('ai_provider_models').map((args) => ({ baseUrl: (args.provider as { baseUrl: string }).baseUrl, key: args.key }))).toEqual(asks);
    if (asks.length === 0) expect(field('Modelo').placeholder).toBe(hint);
    expect(field('Modelo').value).toBe('');
  });

  it('keeps only the answer of the latest model request', async () => {
    await show(KEYED);
    await click('Atualizar modelos');
    expect(calls('ai_provider_models')).toHaveLength(1);
    await act(async () => field('URL base').dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    // The refresh button waits while a list loads; the base URL's blur asks again.
    expect(calls('ai_provider_models')).toHaveLength(2);
    await answerModels(1, ['novo-a', 'novo-b']);
    await answerModels(0, ['velho']);
    await click('Modelo');
    const options = [...view.host.querySelectorAll('[role="option"] .picker-option-label')].map((entry) => entry.textContent);
    expect(options).toEqual(['novo-a', 'novo-b', 'llama', 'Digitar outro…']);
    expect(view.host.querySelector('.picker-caption')?.textContent).toBe('2 modelos');
  });

  it('an empty list or a failed one leaves the model as text, with the failure under it', async () => {
    await show(KEYED);
    await answerModels(0, []);
    expect(modelPicker()).toBeNull();
    expect(field('Modelo').value).toBe('llama');
    expect(button('Escolher da lista (0)')).toBeUndefined();

    await click('Atualizar modelos');
    await answerModels(1, 'Key recusada (401). invalid key');
    expect(modelPicker()).toBeNull();
    expect(view.host.querySelector('.provider-warning')?.textContent).toBe('Key recusada (401). invalid key');
    expect(view.host.textContent).not.toContain('A lista de modelos carrega depois da key.');
  });

  it('types a model by hand and goes back to the list', async () => {
    await show(KEYED);
    await answerModels(0, ['a', 'b']);
    await chooseOption('Modelo', 'Digitar outro…');
    expect(modelPicker()).toBeNull();
    await type(field('Modelo'), 'meu-modelo');
    await click('Escolher da lista (2)');
    expect(modelPicker()?.textContent).toBe('meu-modelo');
    await chooseOption('Modelo', 'b');
    expect(modelPicker()?.textContent).toBe('b');
  });

  it('editing a provider with a saved key keeps it on save, and removes it without asking', async () => {
    await show(KEYED);
    expect(form().getAttribute('aria-label')).toBe('Editar Groq');
    expect(view.host.querySelector('h3')?.textContent).toBe('Editar Groq');
    expect(button('Serviço')).toBeUndefined();
    expect(field('API key').placeholder).toBe('Salva no chaveiro do sistema. Deixe em branco para manter.');
    expect(calls('ai_provider_models')).toEqual([{ provider: { id: 'p2', name: 'Groq', baseUrl: KEYED.baseUrl, model: 'llama' }, key: null }]);

    await act(async () => form().requestSubmit());
    expect(calls('ai_provider_save')).toEqual([{ provider: { id: 'p2', name: 'Groq', baseUrl: KEYED.baseUrl, model: 'llama' }, key: null }]);
    expect(saved.map((provider) => provider.id)).toEqual(['novo']);
    await click('Remover');
    expect(calls('ai_provider_delete')).toEqual([{ id: 'p2' }]);
    expect(deleted).toEqual(['p2']);
  });

  it('a local provider loads its models on opening; the test shows its answer or its failure', async () => {
    await show(LOCAL);
    expect(calls('ai_provider_models')).toHaveLength(1);
    await click('Testar');
    expect(view.host.querySelector('.provider-result')?.textContent?.trim()).toBe('m respondeu: {"ok": true}');

    const pending = deferred<string>();
    bridge.fake.answer = () => pending.promise;
    await click('Testar');
    expect(button('Testando…').disabled).toBe(true);
    expect(button('Salvar').disabled).toBe(true);
    await act(async () => pending.reject('Local: key recusada (401). x'));
    expect(view.host.querySelector('[role="alert"]')?.textContent).toBe('Local: key recusada (401). x');
    expect(view.host.querySelector('.provider-result')).toBeNull();

    await type(field('Nome'), '  ');
    expect(button('Testar').disabled).toBe(true);
    await act(async () => form().requestSubmit());
    expect(calls('ai_provider_save')).toEqual([]);
  });
});
