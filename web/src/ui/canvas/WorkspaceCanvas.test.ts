import { act, createElement } from 'react';
import { afterAll, describe, expect, it, vi } from 'vitest';
import type { CardBase } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { WorkspaceCanvas } = await import('./WorkspaceCanvas');
const { registerCardKind } = await import('../cards/card_registry');
const { useExpansion } = await import('../common/expansion');
const { PageProvider } = await import('../app_context');
const { createAppStore } = await import('../../core/state/app_store');
const { changeCard } = await import('../../core/actions/card_actions');
const { testPage } = await import('../../core/testing/test_page');
const { testCardKind } = await import('../testing/test_card_kind');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Each card node counts its drawings; it reads the canvas's expansion as card views do.
const drawn = new Map<string, number>();
function CountingNode({ data }: { data: { card: CardBase } }) {
  useExpansion();
  drawn.set(data.card.id, (drawn.get(data.card.id) ?? 0) + 1);
  return createElement('span', null, String(data.card.title));
}
const unregister = registerCardKind(testCardKind('notes', { node: CountingNode as never }));
afterAll(unregister);

describe('the canvas', () => {
  const view = useTestRoot();

  it('a change to one card redraws that card alone', async () => {
    const notes = ['n1', 'n2', 'n3'].map((id) => ({ id, position: { x: 0, y: 0 }, links: [], title: id, body: '' }));
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], notes }] });
    const render = () => createElement(PageProvider, { page: testPage(store) }, createElement(WorkspaceCanvas, { workspace: store.getState().workspaces[0], active: true }));
    await act(async () => view.root.render(render()));
    const before = new Map(drawn);
    await act(async () => changeCard(store, 'w1', 'notes', 'n2', { title: 'mudou' }));
    await act(async () => view.root.render(render()));
    expect(view.host.textContent).toContain('mudou');
    expect(['n1', 'n2', 'n3'].map((id) => drawn.get(id)! - before.get(id)!)).toEqual([0, 1, 0]);
  });
});
