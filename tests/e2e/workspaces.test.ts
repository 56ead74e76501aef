// The main road of the shell against the real back end: the default workspace
// on a first start; workspaces created, renamed, switched and deleted; a theme
// chosen; all of it still there after a reload and after a restart.
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { Backend, DataHome, openPage, useKestrova } from './support/kestrova';
import {
  activeTabName,
  createWorkspace,
  deleteWorkspace,
  renameWorkspace,
  tab,
  tabNames,
  toastText,
} from './support/shell_page';

describe('workspaces survive reloads and restarts', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const open = async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  };

  beforeAll(open);

  afterEach(() => expect(problems).toEqual([]));

  it('shows the default workspace on a first start', async () => {
    await expect.poll(() => tabNames(page)).toEqual(['Kestrova']);
    await expect.poll(() => activeTabName(page)).toBe('Kestrova');
    await page.getByText('Backend local conectado').waitFor();
    await page.getByText('Um espaço. Vários agentes.').waitFor();
    expect(home.storedSnapshot()).toBeNull();
  });

  it('creates a blank workspace with its folder and one from a template', async () => {
    await createWorkspace(page, { name: 'Loja API', folder: '/srv/loja' });
    await expect.poll(() => activeTabName(page)).toBe('Loja API');
    await page.locator('.statusbar').getByText('/srv/loja').waitFor();

    await createWorkspace(page, { from: 'Modelo: Dev + Revisor' });
    await expect.poll(() => tabNames(page)).toEqual(['Kestrova', 'Loja API', 'Dev + Revisor']);
    await expect.poll(() => tab(page, 'Dev + Revisor').locator('.tab-count').textContent()).toBe('2');
    // A tab is named by its workspace, not by its tooltip.
    await page.getByRole('tab', { name: 'Dev + Revisor', exact: true }).waitFor();
    await page.locator('.statusbar').getByText('1 ligação').waitFor();
  });

  it('renames a workspace and switches between them', async () => {
    await renameWorkspace(page, 'Loja API', 'Loja Web');
    await tab(page, 'Kestrova').click();
    await expect.poll(() => activeTabName(page)).toBe('Kestrova');
    await expect.poll(() => page.locator('.canvas-title h1').textContent()).toContain('Kestrova');
    await tab(page, 'Loja Web').click();
    await expect.poll(() => activeTabName(page)).toBe('Loja Web');
  });

  it('deletes a workspace after stopping what runs in it', async () => {
    await deleteWorkspace(page, 'Dev + Revisor');
    await expect.poll(() => tabNames(page)).toEqual(['Kestrova', 'Loja Web']);
    await expect.poll(() => toastText(page)).toBe('Workspace excluído. Os arquivos do projeto foram preservados.');
  });

  it('switches the theme at once', async () => {
    const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(await background()).toBe('rgb(11, 13, 16)');
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.getByRole('radio', { name: /Claro/ }).click();
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
    await expect.poll(background).toBe('rgb(242, 245, 248)');
    await page.getByRole('button', { name: 'Workspace', exact: true }).click();
  });

  const expected = async () => ({ tabs: await tabNames(page), active: await activeTabName(page) });

  it('keeps everything through a reload and a restart of the back end', async () => {
    const before = await expected();
    await vi.waitFor(() => {
      const stored = home.storedSnapshot();
      expect(stored?.workspaces.map((workspace) => workspace.name)).toEqual(before.tabs);
      expect(stored?.theme).toBe('light');
    });

    await page.reload();
    await page.locator('.app').waitFor();
    expect(await expected()).toEqual(before);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');

    await page.close();
    await kestrova.backend.stop();
    kestrova.backend = await Backend.start(home);
    await open();
    expect(await expected()).toEqual(before);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
  });
});
