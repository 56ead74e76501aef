import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MemorySetup } from '../../core/memory/memory_model';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { MemorySettings } = await import('./MemorySettings');
const { createAppStore } = await import('../../core/state/app_store');
const { PageProvider } = await import('../app_context');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const provider = (id: string, keyVariable: string | null) => ({ id, label: id || 'Sem IA', description: '', keyVariable });
const SETUP: MemorySetup = {
  supported: true,
  llmSupported: true,
  installed: true,
  exe: '/home/ana/.local/bin/ai-memory',
  dataDir: '/home/ana/.local/share/ai-memory',
  version: '0.9.3',
  task: false,
  llm: { provider: 'anthropic', model: 'claude-x', baseUrl: '', effort: 'high' },
  keyVariable: 'ANTHROPIC_API_KEY',
  keyHint: '…1234',
  providers: [provider('', null), provider('anthropic', 'ANTHROPIC_API_KEY'), provider('openai', 'OPENAI_API_KEY'), provider('codex', null)],
};

describe('the ai-memory settings dialog', () => {
  const view = useTestRoot();
  let listings: Record<string, ReturnType<typeof bridge.deferred<string[]>>>;
  const field = (label: string) => view.host.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
  const pickerValue = (label: string) => field(label).querySelector('.picker-value')!.textContent;
  const chooseProvider = async (label: string) => {
    await act(() => field('Provedor de IA').click());
    await act(() => [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find((node) => node.textContent?.startsWith(label))!.click());
  };
  const saveButton = () => [...view.host.querySelectorAll<HTMLButtonElement>('button[type="submit"]')].find((button) => button.textContent === 'Salvar')!;
  const keyField = () => view.host.querySelector<HTMLInputElement>('input[type="password"]');
  const modelsStatus = () => view.host.querySelector('.memory-llm [role="status"]')!.textContent;

  beforeEach(async () => {
    bridge.fake.reset();
    listings = {};
    bridge.fake.answer = ({ cmd, args }) => {
      if (cmd === 'memory_setup') return Promise.resolve(SETUP);
      if (cmd === 'agent_models') return Promise.resolve([{ model: 'gpt-5-codex', displayName: 'GPT-5 Codex', supportedReasoningEfforts: [] }]);
      if (cmd === 'memory_models') {
        const wanted = (args as { provider: string }).provider;
        listings[wanted] = bridge.deferred<string[]>();
        return listings[wanted].promise;
      }
      return Promise.resolve(null);
    };
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] }] });
    store.setState({ memoryOverview: { serverUrl: 'http://127.0.0.1:49374', online: true, projects: [], error: null } });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(MemorySettings, { onInstalled: () => {} }))));
  });

  it('shows the stored settings, keeps the stored key, and saves only once something changed', async () => {
    expect(view.host.querySelector('.modal-description')!.textContent).toBe('Versão 0.9.3, em /home/ana/.local/bin/ai-memory');
    expect(keyField()!.placeholder).toBe('Configurada, termina em …1234. Deixe vazio para manter.');
    expect(saveButton().disabled).toBe(true);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(keyField(), 'sk-nova');
      keyField()!.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(saveButton().disabled).toBe(false);
  });

  it('switching to another provider and back restores the stored model, base and effort', async () => {
    await chooseProvider('openai');
    expect(pickerValue('Esforço da consolidação')).toBe('high');
    expect((field('Modelo da consolidação') as HTMLInputElement).value).toBe('');
    expect(keyField()!.placeholder).toBe('Cole a chave do provedor');
    await chooseProvider('anthropic');
    expect((field('Modelo da consolidação') as HTMLInputElement).value).toBe('claude-x');
    expect(saveButton().disabled).toBe(true);
  });

  it('lists Codex through its own catalogue and drops a listing that arrives after another provider was picked', async () => {
    await chooseProvider('openai');
    await chooseProvider('codex');
    expect(bridge.fake.commands()).toContain('agent_models');
    expect(bridge.fake.calls.filter((call) => call.cmd === 'memory_models').map((call) => (call.args as { provider: string }).provider)).toEqual([
      'anthropic',
      'openai',
    ]);
    await act(async () => listings.openai.resolve(['gpt-4o', 'gpt-5']));
    expect(modelsStatus()).toBe('1 modelo disponível.');
  });
});
