// @vitest-environment happy-dom
import { ReactFlowProvider, type NodeProps } from '@xyflow/react';
import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { BrowserCard } from '../../../core/model/types';
import { useTestRoot } from '../../testing/test_root';
import type { CardFlowNode } from '../card_registry';

const bridge = await vi.hoisted(() => import('../../../core/testing/fake_bridge'));
vi.mock('../../../core/commands/bridge', () => bridge);

const { BrowserNode, NO_BROWSER_TEXT } = await import('./BrowserNode');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the browser card', () => {
  const view = useTestRoot();

  beforeEach(() => bridge.fake.reset());

  // The card of a computer that has a browser or not.
  async function show(available: boolean) {
    bridge.fake.answer = ({ cmd }) => Promise.resolve(cmd === 'browser_available' ? available : null);
    const card: BrowserCard = { id: 'b1', name: '', url: 'localhost:3000', description: '', position: { x: 0, y: 0 }, links: [] };
    const props = { id: 'browser:b1', data: { card, workspaceId: 'w1', list: 'browsers', linked: 0 }, selected: false };
    await act(async () =>
      view.root.render(createElement(ReactFlowProvider, null, createElement(BrowserNode, props as unknown as NodeProps<CardFlowNode>))),
    );
  }
  const placeholder = () => view.host.querySelector('.browser-placeholder')?.textContent ?? '';

  it('says before any start that no browser is installed', async () => {
    await show(false);
    expect(placeholder()).toContain(NO_BROWSER_TEXT);
    expect(view.host.querySelector('[role="alert"]')?.textContent).toBe(NO_BROWSER_TEXT);
    expect(bridge.fake.commands()).not.toContain('browser_start');
  });

  it('offers its start page when a browser is there', async () => {
    await show(true);
    expect(placeholder()).toContain('Abre em localhost:3000');
    expect(placeholder()).not.toContain(NO_BROWSER_TEXT);
    expect(bridge.fake.commands().filter((cmd) => cmd === 'browser_available')).toHaveLength(1);
  });
});
