import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { SubAgentSetting } from '../../core/model/types';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { SubAgentSwitch } = await import('./SubAgentFields');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('SubAgentSwitch', () => {
  const view = useTestRoot();
  const onChange = vi.fn();
  const render = (setting: SubAgentSetting | undefined) =>
    act(async () => view.root.render(createElement(SubAgentSwitch, { setting, onChange })));

  beforeEach(() => {
    bridge.fake.reset();
    bridge.fake.answer = () => Promise.resolve([]);
    onChange.mockClear();
  });

  it('turns on with the whole default setting', async () => {
    await render(undefined);
    await act(() => view.host.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click());
    expect(onChange).toHaveBeenCalledWith({ enabled: true, tool: 'claude', model: 'haiku', effort: '' });
  });

  it('moving from Codex to Claude Code takes haiku and drops the effort', async () => {
    await render({ enabled: true, tool: 'codex', model: 'gpt-5', effort: 'high' });
    expect(view.host.textContent).toContain('Nenhum modelo no catálogo; digite o identificador.');
    await act(() => view.host.querySelector<HTMLButtonElement>('[aria-label="Ferramenta do sub-agente"]')!.click());
    await act(() => [...view.host.querySelectorAll<HTMLElement>('[role="option"]')].find((node) => node.textContent?.startsWith('Claude'))!.click());
    expect(onChange).toHaveBeenCalledWith({ enabled: true, tool: 'claude', model: 'haiku', effort: '' });
  });
});
