// A log card against the real back end: turned on from the catalogue, its
// command set in the panel, run from the card, filtered and stopped, then
// expanded over the canvas and restored.
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';

describe('log cards', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const card = () => page.locator('.workspace-canvas:not([hidden]) .log-node');
  const lines = () => card().locator('.log-line').allTextContents();

  it('runs a command, filters its lines and stops it', async () => {
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    const catalogue = page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
    await catalogue.getByRole('button', { name: 'Ativar Logs neste workspace', exact: true }).click();
    await catalogue.waitFor({ state: 'detached' });
    await expect.poll(() => card().count()).toBe(1);

    const panel = page.getByRole('complementary', { name: 'Log', exact: true });
    await panel.getByLabel('Nome').fill('API');
    await panel.getByLabel('Nome').press('Enter');
    await panel.getByLabel('Comando').fill("  printf 'pronto\\nError: falhou\\n%s\\n' $((40+2)); sleep 300  ");
    await panel.getByLabel('Comando').press('Enter');

    await card().getByRole('button', { name: 'Iniciar log', exact: true }).click();
    await expect.poll(lines).toEqual([
      "── iniciando: printf 'pronto\\nError: falhou\\n%s\\n' $((40+2)); sleep 300 ──",
      'pronto',
      'Error: falhou',
      '42',
    ]);
    expect(await card().locator('.log-line.error').allTextContents()).toEqual(['Error: falhou']);
    // "Erros" pressed shows the error lines alone, and looks pressed.
    const errors = card().getByRole('button', { name: 'Erros (1)', exact: true });
    const look = () => errors.evaluate((button) => getComputedStyle(button).borderColor);
    const unpressed = await look();
    await errors.click();
    await expect.poll(lines).toEqual(['Error: falhou']);
    expect(await look()).not.toBe(unpressed);
    await errors.click();

    await card().getByLabel('Filtrar log').fill('42');
    await expect.poll(lines).toEqual(['42']);
    await card().getByLabel('Filtrar log').fill('');

    await card().getByRole('button', { name: 'Parar log', exact: true }).click();
    await expect.poll(async () => (await lines()).at(-1)).toBe('── parado ──');
    expect(await card().locator('.tag').first().textContent()).toBe('Parado');
  });

  it('expands over the canvas and restores its size', async () => {
    const canvasClass = () => page.locator('.workspace-canvas:not([hidden])').getAttribute('class');
    // Clicked where it is, not at a spot taken before the card finished
    // settling: a loaded machine may still be laying out the stopped card.
    await card().getByRole('button', { name: 'Expandir API', exact: true }).dispatchEvent('click');
    await expect.poll(canvasClass).toContain('workspace-maximized');
    await card().getByRole('button', { name: 'Restaurar API', exact: true }).dispatchEvent('click');
    await expect.poll(canvasClass).not.toContain('workspace-maximized');
    await card().getByRole('button', { name: 'Expandir API', exact: true }).waitFor();
  });
});
