import { act, createElement } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useTestRoot } from '../testing/test_root';

const bridge = await vi.hoisted(() => import('../../core/testing/fake_bridge'));
// Serve mode: the page has no system dialogs.
vi.mock('../../core/commands/bridge', () => ({ ...bridge, hasNativeDialogs: () => false }));

const { PathPrompt, pickPath, initialPath } = await import('./path_prompt');
const { PageProvider } = await import('../app_context');
const { oneWorkspaceStore } = await import('../../core/testing/one_workspace_store');
const { testPage } = await import('../../core/testing/test_page');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const filters = [{ name: 'Workspaces do Kestrova', extensions: ['kestrova'] }];
const saving = { save: true, directory: false, title: 'Exportar workspaces', defaultPath: 'workspaces.kestrova', filters };

describe('initialPath', () => {
  it.each([
    ['a file name to save goes in the home folder', saving, '/home/ana', '/home/ana/workspaces.kestrova'],
    ['a home folder with a trailing slash', saving, '/home/ana/', '/home/ana/workspaces.kestrova'],
    ['without a home folder, the name alone', saving, '', 'workspaces.kestrova'],
    ['a file to open starts empty', { ...saving, save: false, defaultPath: null }, '/home/ana', ''],
  ])('%s', (_name, request, home, path) => {
    expect(initialPath(request, home)).toBe(path);
  });
});

describe('the page dialog of serve mode', () => {
  const view = useTestRoot();

  beforeEach(async () => {
    bridge.fake.reset();
    const store = oneWorkspaceStore();
    store.setState({ home: '/home/ana' });
    await act(async () => view.root.render(createElement(PageProvider, { page: testPage(store) }, createElement(PathPrompt))));
  });

  const field = () => view.host.querySelector<HTMLInputElement>('[role="dialog"] input');
  const press = (name: string) =>
    act(async () => [...view.host.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((button) => button.textContent === name)!.click());

  it('asks for the path, prefilled, and answers with it', async () => {
    let chosen: Promise<string | null> = Promise.resolve(null);
    await act(async () => void (chosen = pickPath(saving)));
    expect(view.host.querySelector('[role="dialog"] h2')?.textContent).toBe('Exportar workspaces');
    expect(field()?.value).toBe('/home/ana/workspaces.kestrova');
    await press('Salvar');
    expect(await chosen).toBe('/home/ana/workspaces.kestrova');
    expect(field()).toBeNull();
  });

  it('asks for a folder, starting at the one given', async () => {
    let chosen: Promise<string | null> = Promise.resolve(null);
    await act(async () => void (chosen = pickPath({ save: false, directory: true, title: 'Escolher pasta', defaultPath: '/home/ana/docs' })));
    expect(view.host.querySelector('[role="dialog"] label')?.textContent).toBe('Caminho da pasta');
    expect(field()?.value).toBe('/home/ana/docs');
    await act(async () => {
      const input = field()!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, '/srv/manuais');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await press('Escolher');
    expect(await chosen).toBe('/srv/manuais');
  });

  it.each([
    ['"Cancelar"', () => press('Cancelar')],
    ['Escape, which reaches nothing under the dialog', () => act(async () => field()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })))],
  ])('answers null when cancelled with %s', async (_name, cancel) => {
    let chosen: Promise<string | null> = Promise.resolve('');
    await act(async () => void (chosen = pickPath({ ...saving, save: false, defaultPath: null, title: 'Importar workspaces' })));
    const below = vi.fn();
    window.addEventListener('keydown', below);
    await cancel();
    window.removeEventListener('keydown', below);
    expect(await chosen).toBeNull();
    expect(below).not.toHaveBeenCalled();
    expect(field()).toBeNull();
  });
});
