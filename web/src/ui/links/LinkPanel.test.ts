import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { shownToasts } from '../../core/testing/shown_toasts';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { LinkPanel } = await import('./LinkPanel');
const { createAppStore } = await import('../../core/state/app_store');
const { connectLink } = await import('../../core/links/link_actions');
const { StoreProvider } = await import('../app_context');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const node = (id: string, tool: string) => ({
  id,
  type: 'terminal' as const,
  dragHandle: '.terminal-drag' as const,
  position: { x: 0, y: 0 },
  data: { name: id.toUpperCase(), tool, role: 'Livre', instructions: '', cwd: '' },
});

function setup(targetTool: string) {
  const store = createAppStore({
    version: 1,
    global: '',
    workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [node('a', 'claude'), node('b', targetTool)], edges: [] }],
  });
  connectLink(store, 'w1', { source: 'a', target: 'b' });
  return store;
}

describe('LinkPanel', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;
  const workspace = () => store.getState().workspaces[0];
  const render = () =>
    act(() =>
      view.root.render(
        createElement(StoreProvider, { value: store }, createElement(LinkPanel, { workspace: workspace(), link: workspace().edges[0] })),
      ),
    );
  const button = (text: string) => [...view.host.querySelectorAll('button')].find((entry) => entry.textContent?.trim() === text)!;
  const openModes = async () => act(async () => (view.host.querySelector('[aria-label="Funcionamento da ligação"]') as HTMLElement).click());
  const option = (label: string) =>
    [...view.host.querySelectorAll('[role="option"]')].find((entry) => entry.textContent?.startsWith(label)) as HTMLElement;

  beforeEach(() => {
    bridge.fake.reset();
  });

  it('offers no automatic mode towards a plain shell', async () => {
    store = setup('shell');
    await render();
    await openModes();
    expect(option('Revisar e devolver correções').getAttribute('aria-disabled')).toBe('true');
    expect(option('Revisar e devolver correções').textContent).toContain('Disponível entre instâncias de Claude Code ou Codex');
  });

  it('starts a link chosen as forward paused, with both agents coordinated', async () => {
    store = setup('codex');
    await render();
    await openModes();
    await act(async () => option('Encaminhar ao terminar').click());
    await render();
    expect(workspace().edges[0]).toMatchObject({ label: 'encaminhar · pausado', data: { mode: 'forward', enabled: false } });
    expect(workspace().nodes.map((entry) => entry.data.coordinated)).toEqual([true, true]);
    expect(view.host.querySelector('.link-pill')?.textContent).toBe('Automático · pausado');
    await act(async () => (view.host.querySelector('[aria-label="Máximo de rodadas"]') as HTMLElement).click());
    expect([...view.host.querySelectorAll('[role="option"]')].map((entry) => entry.textContent)).toEqual([
      '1 · sem tentativa de correção',
      '2 · até 1 tentativa de correção',
      '3 · até 2 tentativas de correção',
    ]);
    await act(async () => button('Ativar automação').click());
    expect(workspace().edges[0]).toMatchObject({ label: 'encaminhar · auto', animated: true });
  });

  it('inserts the context block only when there is context', async () => {
    store = setup('shell');
    await render();
    expect(button('Inserir no terminal de destino').disabled).toBe(true);
    const edge = workspace().edges[0];
    store.setState({
      workspaces: [{ ...workspace(), edges: [{ ...edge, data: { ...edge.data, context: 'o diff' } }] }],
    });
    await render();
    await act(async () => button('Inserir no terminal de destino').click());
    expect(bridge.fake.calls).toEqual([
      {
        cmd: 'terminal_paste',
        args: {
          id: 'b',
          text: 'INSTRUÇÃO DA LIGAÇÃO\nAnalise o contexto recebido e responda com seus apontamentos.\n\nCONTEXTO COMPARTILHADO\no diff',
        },
      },
    ]);
    expect(shownToasts(store.getState())).toEqual([
      { kind: 'info', text: 'Contexto inserido. Confira no terminal e pressione Enter para enviar.' },
    ]);
  });

  it('removes the link and closes', async () => {
    store = setup('shell');
    await render();
    expect(store.getState().selectedLink).toBe(workspace().edges[0].id);
    await act(async () => button('Remover ligação').click());
    expect([workspace().edges, store.getState().selectedLink]).toEqual([[], null]);
  });
});
