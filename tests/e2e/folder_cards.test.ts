// A folder card against the real back end: what its folder holds, its PDFs
// indexed until their text is searchable, more PDFs indexed on "Atualizar",
// a path that does not exist, and a machine where no file manager opens.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText } from './support/shell_page';

const MAKE_PDF = resolve(dirname(fileURLToPath(import.meta.url)), '../project_cards/pdf_fixtures.py');

describe('folder cards', () => {
  const home = new DataHome();
  const manuals = join(home.root, 'manuais');
  const makePdf = (name: string) => execFileSync('python3', [MAKE_PDF, manuals, name, 'text']);
  mkdirSync(manuals);
  makePdf('a.pdf');
  const card = { id: 'f1', path: manuals, description: 'Manuais do cliente', links: [], position: { x: 100, y: 100 } };
  const workspace = { id: 'w1', name: 'Docs', cwd: home.root, instructions: '', nodes: [], edges: [], folders: [card] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', workspaces: [workspace] }));
  // An xdg-open with nothing to hand a folder to, as on a machine without a desktop.
  const bin = join(home.root, 'bin');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
  chmodSync(join(bin, 'xdg-open'), 0o755);
  home.extraEnv.PATH = `${bin}:${process.env.PATH}`;
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const node = () => page.locator('.workspace-canvas:not([hidden]) .folder-node');
  const panel = () => page.getByRole('complementary', { name: 'Arquivos do workspace', exact: true });
  const files = () => node().locator('.folder-files').innerText();

  it('shows what the folder holds once its PDF is indexed', async () => {
    expect(await node().getAttribute('aria-label')).toBe('Arquivos manuais');
    expect(await node().getAttribute('title')).toBe('Clique duas vezes para abrir no gerenciador de arquivos');
    await expect.poll(files).toBe('1 arquivo · 1 PDF pesquisável');
    expect(await node().locator('.folder-names li').allInnerTexts()).toEqual(['a.pdf']);
    expect(await node().locator('footer').innerText()).toBe('Ligue a um terminal para dar acesso');
    // The long button goes under the folder's name, not over it.
    const reveal = await node().getByRole('button', { name: 'Abrir no gerenciador de arquivos', exact: true }).boundingBox();
    const name = await node().locator('.folder-header strong').boundingBox();
    expect(reveal!.y).toBeGreaterThanOrEqual(name!.y + name!.height);
  });

  it('indexes PDFs added later when asked to update', async () => {
    makePdf('b.pdf');
    mkdirSync(join(manuals, 'anexos'));
    execFileSync('python3', [MAKE_PDF, join(manuals, 'anexos'), 'c.pdf', 'three']);
    await node().locator('.folder-header strong').click();
    await panel().getByRole('button', { name: 'Atualizar', exact: true }).click();
    await expect.poll(files).toBe('3 arquivos · 3 PDFs pesquisáveis');
    expect(await node().locator('.folder-names li').allInnerTexts()).toEqual(['a.pdf', 'anexos/', 'b.pdf']);
  });

  it('tells when the path does not exist', async () => {
    const path = panel().getByLabel('Caminho do arquivo ou pasta');
    await path.fill(`  ${join(home.root, 'sumiu')}  `);
    await path.press('Enter');
    await node().getByText('Caminho não encontrado').waitFor();
    expect(await node().getByRole('button', { name: 'Abrir no gerenciador de arquivos', exact: true }).count()).toBe(0);
    expect(await path.inputValue()).toBe(join(home.root, 'sumiu'));
  });

  it('in serve mode "Escolher pasta" asks for the path on the page and stores it', async () => {
    await panel().getByRole('button', { name: 'Escolher pasta', exact: true }).click();
    const ask = page.getByRole('dialog', { name: 'Escolher pasta', exact: true });
    await ask.getByLabel('Caminho da pasta').fill(manuals);
    await ask.getByRole('button', { name: 'Escolher', exact: true }).click();
    await ask.waitFor({ state: 'detached' });
    await expect.poll(files).toBe('3 arquivos · 3 PDFs pesquisáveis');
    expect(await panel().getByLabel('Caminho do arquivo ou pasta').inputValue()).toBe(manuals);
  });

  it('says so when no file manager opened the folder', async () => {
    await panel().getByRole('button', { name: 'Abrir no gerenciador de arquivos', exact: true }).click();
    await expect
      .poll(() => toastText(page))
      .toBe(`Nenhum gerenciador de arquivos abriu ${manuals}. Abra a pasta por conta própria ou instale um gerenciador de arquivos (o xdg-open terminou com o código 3).`);
  });
});
