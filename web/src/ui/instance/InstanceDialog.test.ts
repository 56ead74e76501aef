import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstanceData } from '../../core/model/types';
import { shownToasts } from '../../core/testing/shown_toasts';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
// The folder chooser is not part of these cases.
vi.mock('../../core/commands/bridge', () => ({ ...bridge, hasNativeDialogs: () => false, openDialog: () => Promise.resolve(null) }));

const { InstanceDialog } = await import('./InstanceDialog');
const { createAppStore } = await import('../../core/state/app_store');
const { PageProvider } = await import('../app_context');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const codexData: InstanceData = {
  name: 'Ana',
  tool: 'codex',
  role: 'Desenvolvedor',
  instructions: '',
  cwd: '/srv/app',
  model: 'gpt-5',
  effort: 'high',
};

const catalogue = [
  {
    model: 'gpt-5',
    displayName: 'GPT-5',
    isDefault: true,
    defaultReasoningEffort: 'medium',
    supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'high' }],
  },
  { model: 'o3', displayName: 'o3', supportedReasoningEfforts: [] },
];

function makeStore(data: InstanceData = codexData) {
  const store = createAppStore({
    version: 1,
    global: '',
    workspaces: [
      {
        id: 'w1',
        name: 'Loja',
        cwd: '/srv/app',
        instructions: '',
        nodes: [{ id: 'i1', type: 'terminal', dragHandle: '.terminal-drag', position: { x: 0, y: 0 }, data }],
        edges: [],
      },
    ],
  });
  store.setState({ modal: { kind: 'instance', workspaceId: 'w1', instanceId: 'i1' } });
  return store;
}

describe('InstanceDialog, agent fields', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof makeStore>;
  let page: ReturnType<typeof testPage>;
  const field = (label: string) => view.host.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
  const modelInput = () => field('Modelo da instância') as HTMLInputElement;
  const tool = (label: string) =>
    [...view.host.querySelectorAll<HTMLButtonElement>('[aria-label="Ferramenta"] button')].find((button) =>
      button.textContent?.includes(label),
    )!;
  const footnote = () => view.host.querySelector('.footnote')!.textContent;
  const pickerValue = (label: string) => field(label).querySelector('.picker-value')!.textContent;
  const openPicker = async (label: string) => act(() => field(label).click());
  const optionLabels = () => [...view.host.querySelectorAll('[role="option"] .picker-option-label')].map((node) => node.textContent);
  const choose = async (text: string) =>
    act(() => [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find((node) => node.textContent?.startsWith(text))!.click());

  beforeEach(async () => {
    bridge.fake.reset();
    bridge.fake.answer = ({ cmd }) => (cmd === 'agent_models' ? Promise.resolve(catalogue) : Promise.resolve(null));
    store = makeStore();
    page = testPage(store);
    await act(async () => view.root.render(createElement(PageProvider, { page }, createElement(InstanceDialog))));
  });

  it('offers the Codex catalogue, its efforts and the suggested effort', async () => {
    await openPicker('Esforço de raciocínio');
    expect(optionLabels()).toEqual(['Padrão da CLI', 'Esforço baixo', 'Esforço alto']);
    expect(view.host.querySelector('[role="option"] .picker-option-description')!.textContent).toBe('Sugestão do modelo: medium');
  });

  it('clears model and effort on another tool and keeps them on the same one', async () => {
    await act(() => tool('Codex CLI').click());
    expect([modelInput().value, pickerValue('Esforço de raciocínio')]).toEqual(['gpt-5', 'Esforço alto']);
    await act(() => tool('Claude Code').click());
    expect([modelInput().value, pickerValue('Esforço de raciocínio')]).toEqual(['', 'Padrão da CLI']);
  });

  it('keeps the session when only the model changes, and clears the effort with it', async () => {
    await act(() => view.host.querySelector<HTMLButtonElement>('[aria-label="Mostrar modelos"]')!.click());
    await choose('o3');
    expect(pickerValue('Esforço de raciocínio')).toBe('Padrão da CLI');
    expect(footnote()).toBe('Vale a partir da próxima mensagem, na mesma conversa.');
    await act(async () => view.host.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    expect(store.getState().workspaces[0].nodes[0].data).toMatchObject({ model: 'o3', effort: '' });
    expect(bridge.fake.commands()).not.toContain('agent_stop');
    expect(shownToasts(store.getState())).toEqual([
      { kind: 'info', text: 'Configurações salvas. Valem a partir da próxima mensagem, na mesma conversa.' },
    ]);
  });

  it('follows what another page changed meanwhile in a field left as it showed; a field typed over it writes the text, replacing nothing unseen', async () => {
    const renamed = (data: Partial<InstanceData>) => {
      const [workspace] = store.getState().workspaces;
      const [node] = workspace.nodes;
      store.setState({ workspaces: [{ ...workspace, nodes: [{ ...node, data: { ...node.data, ...data } }] }] });
    };
    await act(() => renamed({ name: 'Ana (revisora)', instructions: 'Revise os testes.' }));
    const instructions = view.host.querySelector<HTMLTextAreaElement>('textarea')!;
    await act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(instructions, 'Escreva os testes.');
      instructions.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => view.host.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    expect(store.getState().workspaces[0].nodes[0].data).toMatchObject({ name: 'Ana (revisora)', instructions: 'Escreva os testes.' });
    expect(page.replaced).toEqual([]);
  });

  it('asks for a new session when the account changes', async () => {
    await act(() => store.setState({ accounts: [{ id: 'a1', tool: 'codex', name: 'Empresa', configDir: '/contas/a1' }] }));
    await openPicker('Conta da instância');
    expect(optionLabels()).toEqual(['Conta padrão da CLI', 'Rodízio automático', 'Empresa']);
    await choose('Empresa');
    expect(footnote()).toBe('Salvar reinicia a sessão para aplicar as mudanças.');
  });

  it('stores the explicit opposite of the role default for a new conversation per task', async () => {
    const fresh = [...view.host.querySelectorAll('.switch-row')].find((row) => row.textContent?.startsWith('Nova conversa'))!;
    expect(fresh.textContent).toContain('Padrão do papel Desenvolvedor.');
    await act(() => fresh.querySelector<HTMLInputElement>('input')!.click());
    expect(fresh.textContent).not.toContain('Padrão do papel');
    expect(footnote()).toBe('');
  });
});

describe('InstanceDialog, the word after a save that restarts the session', () => {
  const view = useTestRoot();
  const shellData: InstanceData = { name: 'Bash', tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '/srv/app' };
  const type = (field: HTMLTextAreaElement, text: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const switchInput = (title: string) =>
    [...view.host.querySelectorAll('.switch-row')].find((row) => row.textContent?.startsWith(title))!.querySelector<HTMLInputElement>('input')!;

  it.each([
    {
      instance: 'a plain terminal whose command changed',
      data: shellData,
      edit: () => type(view.host.querySelector<HTMLTextAreaElement>('textarea.code')!, 'npm run dev'),
      toast: 'Configurações salvas. Reabra a sessão para aplicar as mudanças.',
    },
    {
      instance: 'an agent whose permissions changed',
      data: codexData,
      edit: () => act(() => switchInput('Bypass de permissões').click()),
      toast: 'Configurações salvas. Reabra a sessão para aplicar modelo, esforço e permissões.',
    },
  ])('names what it applies for $instance', async ({ data, edit, toast }) => {
    bridge.fake.reset();
    const store = makeStore(data);
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(InstanceDialog))));
    await edit();
    expect(view.host.querySelector('.footnote')!.textContent).toBe('Salvar reinicia a sessão para aplicar as mudanças.');
    await act(async () => view.host.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());
    expect(shownToasts(store.getState())).toEqual([{ kind: 'info', text: toast }]);
  });
});

describe('InstanceDialog, the isolated folder switch', () => {
  const view = useTestRoot();
  const worktreeRow = () => view.host.querySelector<HTMLInputElement>('[aria-label="Pasta isolada"]')!.closest('.switch-row')!;
  const worktree = () => {
    const input = worktreeRow().querySelector('input')!;
    return { checked: input.checked, disabled: input.disabled, says: worktreeRow().querySelector('.muted')!.textContent };
  };
  const ON = {
    checked: true,
    disabled: false,
    says: 'O agente trabalha numa cópia do repositório, num branch próprio, sem tocar na sua pasta. No card, "Trazer mudanças" leva o trabalho para o seu branch.',
  };
  const OFF = { checked: false, disabled: false, says: 'O agente trabalha direto na pasta da instância.' };

  async function open(modal: { instanceId?: string }, stored: Partial<InstanceData> = {}) {
    bridge.fake.reset();
    const store = makeStore();
    const [node] = store.getState().workspaces[0].nodes;
    store.setState({
      workspaces: [{ ...store.getState().workspaces[0], nodes: [{ ...node, data: { ...node.data, ...stored } }] }],
      modal: { kind: 'instance', workspaceId: 'w1', ...modal },
    });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(InstanceDialog))));
    return store;
  }
  const flip = () => act(() => worktreeRow().querySelector('input')!.click());
  const save = () => act(async () => view.host.querySelector<HTMLButtonElement>('button[type="submit"]')!.click());

  it('turns on and off for an instance and is stored', async () => {
    const store = await open({ instanceId: 'i1' });
    expect(worktree()).toEqual(OFF);
    await flip();
    expect(worktree()).toEqual(ON);
    await save();
    expect(store.getState().workspaces[0].nodes[0].data.worktree).toBe(true);

    const again = await open({ instanceId: 'i1' }, { worktree: true });
    expect(worktree()).toEqual(ON);
    await flip();
    await save();
    expect(again.getState().workspaces[0].nodes[0].data.worktree).toBe(false);
  });
});
