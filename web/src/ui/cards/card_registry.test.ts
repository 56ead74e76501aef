import { describe, expect, it, vi } from 'vitest';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { cardView, registerCardKind, registryVersion, removeKindCard } = await import('./card_registry');
const { createAppStore } = await import('../../core/state/app_store');
const { testCardKind } = await import('../testing/test_card_kind');

describe('the card kind registry', () => {
  it('a kind is drawn while registered, and what is built from the kinds follows', () => {
    const before = registryVersion();
    const unregister = registerCardKind(testCardKind('logs'));
    expect(cardView('logs')?.list).toBe('logs');
    expect(registryVersion()).not.toBe(before);
    unregister();
    expect(cardView('logs')).toBeUndefined();
  });

  it("removing a card stops what its kind runs for it; a kind's card without a stop just goes", () => {
    const stop = vi.fn(async () => {});
    const unregister = registerCardKind(testCardKind('logs', { onRemove: stop }));
    const card = (id: string) => ({ id, position: { x: 0, y: 0 }, links: [] });
    const store = createAppStore({ version: 1, global: '', workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [], logs: [card('l1')] as never, codes: [card('c1')] as never }] });
    removeKindCard(store, 'w1', 'logs', 'l1');
    removeKindCard(store, 'w1', 'codes', 'c1');
    unregister();
    expect(stop.mock.calls).toEqual([['l1']]);
    expect([store.getState().workspaces[0].logs, store.getState().workspaces[0].codes]).toEqual([[], []]);
  });
});
