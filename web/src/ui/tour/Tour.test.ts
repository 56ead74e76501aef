import { act, createElement, Fragment } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../../core/testing/memory_storage';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
vi.mock('../../core/commands/bridge', () => bridge);

const { Tour } = await import('./Tour');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the tour', () => {
  const view = useTestRoot();
  let storage: ReturnType<typeof memoryStorage>;
  let store: ReturnType<typeof oneWorkspaceStore>;

  beforeEach(() => bridge.fake.reset());

  async function show(targets: Record<string, Partial<DOMRect>> = {}) {
    store = oneWorkspaceStore();
    storage = memoryStorage();
    store.setState({ tourOpen: true });
    // Elements of the shell the steps light, at the given places.
    const marks = Object.entries(targets).map(([name, box]) =>
      createElement('div', {
        key: name,
        'data-tour': name,
        ref: (element: HTMLElement | null) => {
          if (element) element.getBoundingClientRect = () => ({ left: 0, top: 0, width: 0, height: 0, ...box }) as DOMRect;
        },
      }),
    );
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store, storage) }, createElement(Fragment, null, ...marks, createElement(Tour)))));
  }
  const balloon = () => view.host.querySelector<HTMLElement>('[role="dialog"][aria-label="Tutorial"]');
  const button = (name: string) => [...balloon()!.querySelectorAll<HTMLButtonElement>('button')].find((entry) => entry.textContent === name)!;
  const press = (name: string) => act(async () => button(name).click());

  it('walks the ten steps from "Começar" to "Concluir", which marks it seen', async () => {
    await show();
    expect(balloon()?.textContent).toContain('Bem-vindo ao Kestrova. Em 1 minuto você vê como tudo funciona.');
    expect(balloon()?.textContent).toContain('1 de 10');
    expect(button('Voltar')).toBeUndefined();
    expect(document.activeElement).toBe(button('Começar'));
    await press('Começar');
    expect(balloon()?.textContent).toContain('2 de 10');
    await press('Voltar');
    expect(balloon()?.textContent).toContain('1 de 10');
    for (let step = 1; step < 10; step++) await press(step === 1 ? 'Começar' : 'Próximo');
    expect(balloon()?.textContent).toContain('10 de 10');
    await press('Concluir');
    expect(store.getState().tourOpen).toBe(false);
    expect(storage.entries()).toEqual({ 'kestrova.onboardingDone': '1' });
    expect(bridge.fake.commands()).toEqual(['onboarding_mark_seen']);
  });

  it('lights a drawn target and places the balloon beside it; a target not drawn leaves the balloon centred', async () => {
    await show({ tabs: { left: 200, top: 10, width: 300, height: 40 } });
    expect(view.host.querySelector('.tour-spotlight')).toBeNull();
    expect(balloon()?.className).toContain('centred');
    await press('Começar');
    const spot = view.host.querySelector<HTMLElement>('.tour-spotlight')!;
    expect([spot.style.left, spot.style.top, spot.style.width, spot.style.height]).toEqual(['194px', '4px', '312px', '52px']);
    expect(balloon()?.style.left).toBe('520px');
    await press('Próximo');
    expect(view.host.querySelector('.tour-spotlight')).toBeNull();
    expect(balloon()?.className).toContain('centred');
  });

  it('Escape closes it before any other handler of the window, and marks it seen', async () => {
    await show();
    const other = vi.fn();
    window.addEventListener('keydown', other);
    await act(async () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    window.removeEventListener('keydown', other);
    expect(other).not.toHaveBeenCalled();
    expect(store.getState().tourOpen).toBe(false);
    expect(storage.entries()).toEqual({ 'kestrova.onboardingDone': '1' });
  });

  it('"Pular" closes it and marks it seen', async () => {
    await show();
    await press('Pular');
    expect(balloon()).toBeNull();
    expect(storage.entries()).toEqual({ 'kestrova.onboardingDone': '1' });
  });
});
