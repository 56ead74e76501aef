// Workspaces to a file and back, and the automatic copies, against a back end
// whose export key lives in a throwaway keyring. Serve mode has no system
// file dialog: the page asks for the path itself.
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { createWorkspace, tab, tabNames, toastText } from './support/shell_page';

const SHOTS = join(dirname(process.env.KESTROVA_BIN ?? 'build/kestrova'), 'screenshots', 'transfer');

// A copy the back end kept earlier, holding a workspace named like the default one.
const COPY_AT = 1_700_000_000_000;
const COPY = { version: 1, global: '', workspaces: [{ id: 'old-workspace-1', name: 'Kestrova', cwd: '', instructions: '', nodes: [], edges: [] }] };

describe('workspace transfer and automatic copies', () => {
  const home = new DataHome();
  home.writeAppFile(`workspace-history/workspaces-${COPY_AT}.json`, JSON.stringify(COPY));
  const kestrova = useKestrova(home, [], { keyring: true });
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const section = async () => {
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.locator('.settings-nav').getByRole('button', { name: 'Workspaces', exact: true }).click();
    return page.locator('.settings-section');
  };
  // The page's own dialog for a path, as serve mode shows it.
  const pathDialog = (title: string) => page.getByRole('dialog', { name: title, exact: true });

  it('exports all workspaces to the path the page dialog offers in the home folder', async () => {
    await createWorkspace(page, { name: 'Loja' });
    const settings = await section();
    await settings.getByText('Salva todos os workspaces (2) em um arquivo .kestrova.', { exact: false }).waitFor();
    await settings.getByRole('button', { name: 'Exportar', exact: true }).click();
    const dialog = pathDialog('Exportar workspaces');
    expect(await dialog.getByLabel('Caminho do arquivo').inputValue()).toBe(join(home.root, 'workspaces.kestrova'));
    await dialog.getByRole('button', { name: 'Salvar', exact: true }).click();
    await expect.poll(() => toastText(page)).toBe('2 workspaces exportados.');
    expect(existsSync(join(home.root, 'workspaces.kestrova'))).toBe(true);
  });

  it('a cancelled dialog writes nothing and says nothing', async () => {
    const settings = page.locator('.settings-section');
    await settings.getByRole('button', { name: 'Importar', exact: true }).click();
    await pathDialog('Importar workspaces').getByRole('button', { name: 'Cancelar', exact: true }).click();
    await pathDialog('Importar workspaces').waitFor({ state: 'detached' });
    expect(await page.locator('.toast').allTextContents()).toEqual(['2 workspaces exportados.']);
  });

  it("a file that is not an export is refused with the back end's sentence", async () => {
    const notExport = join(home.root, 'notas.kestrova');
    writeFileSync(notExport, JSON.stringify({ format: 'outra-coisa' }));
    await page.locator('.settings-section').getByRole('button', { name: 'Importar', exact: true }).click();
    const dialog = pathDialog('Importar workspaces');
    await dialog.getByLabel('Caminho do arquivo').fill(notExport);
    await dialog.getByRole('button', { name: 'Abrir', exact: true }).click();
    await page.locator('.toast.error', { hasText: 'Este arquivo não é uma exportação de workspaces do Kestrova.' }).waitFor();
  });

  it('imports the file back beside the open workspaces, named as imported', async () => {
    await page.locator('.settings-section').getByRole('button', { name: 'Importar', exact: true }).click();
    const dialog = pathDialog('Importar workspaces');
    await dialog.getByLabel('Caminho do arquivo').fill(join(home.root, 'workspaces.kestrova'));
    await dialog.getByRole('button', { name: 'Abrir', exact: true }).click();
    await expect.poll(() => tabNames(page)).toEqual(['Kestrova', 'Loja', 'Kestrova (importado)', 'Loja (importado)']);
    await expect.poll(() => page.locator('.toast.info').allTextContents()).toContain('2 workspaces importados.');
    expect(await page.locator('.settings').count()).toBe(0);
    await expect.poll(() => page.locator('.tab.active .tab-name').textContent()).toBe('Kestrova (importado)');
  });

  it('exports one workspace from its menu', async () => {
    await tab(page, 'Loja').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Exportar workspace', exact: true }).click();
    const dialog = pathDialog('Exportar workspace');
    expect(await dialog.getByLabel('Caminho do arquivo').inputValue()).toBe(join(home.root, 'Loja.kestrova'));
    await dialog.getByRole('button', { name: 'Salvar', exact: true }).click();
    await expect.poll(() => page.locator('.toast.info').allTextContents()).toContain('Workspace "Loja" exportado.');
    expect(existsSync(join(home.root, 'Loja.kestrova'))).toBe(true);
  });

  it('restores a kept copy beside the open workspaces, named as restored', async () => {
    const settings = await section();
    const copy = settings.locator('.history-copy', { hasText: 'Kestrova (0 instâncias)' }).last();
    await copy.getByRole('button', { name: 'Restaurar', exact: true }).click();
    await expect.poll(async () => (await tabNames(page)).at(-1)).toBe('Kestrova (restaurado)');
    await expect.poll(() => page.locator('.toast.info').allTextContents()).toContain('Workspace "Kestrova (restaurado)" restaurado.');
  });

  it('clears the copies only after confirming', async () => {
    const settings = await section();
    await settings.getByRole('button', { name: 'Limpar cópias', exact: true }).click();
    await settings.getByRole('button', { name: 'Cancelar', exact: true }).click();
    expect(readdirSync(join(home.appData, 'workspace-history')).length).toBeGreaterThan(0);
    await settings.getByRole('button', { name: 'Limpar cópias', exact: true }).click();
    await settings.getByRole('button', { name: /^Apagar \d+ cópias?$/ }).click();
    await settings.getByText('Nenhuma cópia ainda.').waitFor();
    await expect.poll(() => page.locator('.toast.info').allTextContents()).toContainEqual(expect.stringMatching(/^\d+ cópias? apagadas?\.$/));
    expect(readdirSync(join(home.appData, 'workspace-history'))).toEqual([]);
  });
});

// A start without a session bus, so without the keyring that keeps the token
// of the workspace's API card: the export says it goes without it, and so
// does the import of that file.
describe('workspace transfer without the keyring', () => {
  const home = new DataHome();
  home.extraEnv.DBUS_SESSION_BUS_ADDRESS = 'unix:path=/nonexistent/bus';
  const api = {
    id: 'api:p1',
    position: { x: 40, y: 40 },
    links: [],
    name: 'Pedidos',
    baseUrl: 'https://api.example',
    description: '',
    headers: [],
    auth: { kind: 'bearer', token: '', user: '', password: '', header: '' },
    write: false,
    production: false,
    requests: [],
  };
  const stored = { version: 1, global: '', workspaces: [{ id: 'w-loja', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [], apis: [api] }] };
  home.writeAppFile('workspaces.json', JSON.stringify(stored));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const pathDialog = (title: string) => page.getByRole('dialog', { name: title, exact: true });
  const missing = 'sem as senhas e os tokens destes cards';

  it('exports, naming the card whose token stayed in the keyring', async () => {
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.locator('.settings-nav').getByRole('button', { name: 'Workspaces', exact: true }).click();
    await page.locator('.settings-section').getByRole('button', { name: 'Exportar', exact: true }).click();
    await pathDialog('Exportar workspace').getByRole('button', { name: 'Salvar', exact: true }).click();
    const notice = page.locator('.toast.warning', { hasText: missing });
    await notice.waitFor();
    expect(await notice.textContent()).toContain('"Pedidos" (workspace "Loja")');
    await page.screenshot({ path: join(SHOTS, 'export-without-keyring.png') });
    expect(existsSync(join(home.root, 'workspaces.kestrova'))).toBe(true);
  });

  it('imports that file, saying which card came without its token', async () => {
    await page.locator('.settings-section').getByRole('button', { name: 'Importar', exact: true }).click();
    const dialog = pathDialog('Importar workspaces');
    await dialog.getByLabel('Caminho do arquivo').fill(join(home.root, 'workspaces.kestrova'));
    await dialog.getByRole('button', { name: 'Abrir', exact: true }).click();
    await expect.poll(() => tabNames(page)).toEqual(['Loja', 'Loja (importado)']);
    const notice = page.locator('.toast.warning', { hasText: 'Este arquivo foi exportado sem as senhas e os tokens destes cards' });
    await notice.waitFor();
    expect(await notice.textContent()).toContain('"Pedidos" (workspace "Loja")');
    await page.screenshot({ path: join(SHOTS, 'import-without-keyring.png') });
  });
});
