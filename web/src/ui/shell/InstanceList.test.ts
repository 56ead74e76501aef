import { act, createElement } from 'react';
import { afterAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { InstanceList } = await import('./InstanceList');
const { showsEmptyView } = await import('./WorkspaceArea');
const { registerCardKind } = await import('../cards/card_registry');
const { PageProvider } = await import('../app_context');
const { createAppStore } = await import('../../core/state/app_store');
const { testPage } = await import('../../core/testing/test_page');
const { testCardKind } = await import('../testing/test_card_kind');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const instance = (id: string, name: string, tool: string, role: string) => ({
  id,
  type: 'terminal' as const,
  dragHandle: '.terminal-drag' as const,
  position: { x: 0, y: 0 },
  data: { name, tool, role, instructions: '', cwd: '' },
});
const workspace = (nodes: ReturnType<typeof instance>[]): Workspace => ({ id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes, edges: [] });

describe('the instance list', () => {
  const view = useTestRoot();
  let store: ReturnType<typeof createAppStore>;

  async function show(nodes: ReturnType<typeof instance>[]) {
    store = createAppStore({ version: 1, global: '', workspaces: [workspace(nodes)] });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(InstanceList, { workspace: workspace(nodes) }))));
  }
  const search = (text: string) =>
    act(async () => {
      const field = view.host.querySelector<HTMLInputElement>('[aria-label="Buscar instância"]')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, text);
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
  const listed = () => [...view.host.querySelectorAll('.instance-list-item')].map((item) => item.getAttribute('title'));
  const empty = () => view.host.querySelector('.instance-list-empty')?.textContent;

  beforeEach(() => bridge.fake.reset());

  it.each([
    ['nothing typed lists all, in canvas order', '', ['Localizar Ana no canvas', 'Localizar Bruno no canvas', 'Localizar Caio no canvas']],
    ['by name', 'bru', ['Localizar Bruno no canvas']],
    ['by role, in any case', 'REVISOR', ['Localizar Bruno no canvas']],
    ['by tool label', 'codex cli', ['Localizar Caio no canvas']],
  ])('finds %s', async (_name, text, titles) => {
    await show([instance('a', 'Ana', 'claude', 'Desenvolvedor'), instance('b', 'Bruno', 'claude', 'Revisor'), instance('c', 'Caio', 'codex', 'Livre')]);
    await search(text);
    expect(listed()).toEqual(titles);
  });

  it.each([
    ['with instances', [instance('a', 'Ana', 'claude', 'Livre')], 'zzz', 'Nenhuma instância encontrada.'],
    ['without any', [], '', 'Seus terminais aparecerão aqui.'],
  ])('says when nothing is listed %s', async (_name, nodes, text, message) => {
    await show(nodes);
    await search(text);
    expect(empty()).toBe(message);
  });

  it('shows the chosen instance on the canvas', async () => {
    await show([instance('a', 'Ana', 'claude', 'Livre')]);
    await act(async () => view.host.querySelector<HTMLButtonElement>('.instance-list-item')!.click());
    expect(store.getState().focusRequest).toMatchObject({ id: 'a', soft: false });
  });
});

describe('the empty-workspace view', () => {
  const unregister = registerCardKind(testCardKind('notes'));
  afterAll(unregister);
  const note = { id: 'n1', position: { x: 0, y: 0 }, links: [], title: '', body: '' };

  it.each([
    ['an empty workspace shows it', {}, true],
    ['an instance hides it', { nodes: [instance('a', 'Ana', 'shell', 'Livre')] }, false],
    ['a drawn card hides it', { notes: [note] }, false],
    ['an empty list draws nothing', { notes: [] }, true],
    ['cards of a kind not drawn leave it', { logs: [note] }, true],
  ])('%s', (_name, extra, shown) => {
    expect(showsEmptyView({ ...workspace([]), ...extra } as Workspace)).toBe(shown);
  });
});
