// Notes on the canvas against the real back end: the plugin turned on from
// the catalogue, a note typed and kept in the stored workspaces, found by the
// global search without accents and shown; the plugin turned off with two
// notes, warned first. And the instance list: filtered, an instance shown,
// also from the board; Delete while typing in a note keeps a picked link.
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { drawLink } from './support/agent_page';
import { createShellInstance, fitAll, instanceCard, restingInView } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText, TYPING_DELAY_MS } from './support/shell_page';

interface StoredNote {
  title: string;
  body: string;
}

describe('cards and the instance list', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const storedNotes = () => (home.storedSnapshot()?.workspaces[0] as { notes?: StoredNote[] } | undefined)?.notes;
  const notes = () => page.locator('.workspace-canvas:not([hidden]) .react-flow__node-note');
  const catalogue = () => page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });

  it('turns Notas on from the catalogue, with its first note on the canvas', async () => {
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    const entry = catalogue().locator('.catalogue-entry', { hasText: 'Notas' });
    await entry.getByText('Disponível').waitFor();
    expect(await entry.textContent()).toContain('anote lembretes e ideias sem sair do app');
    await catalogue().getByRole('button', { name: 'Ativar Notas neste workspace', exact: true }).click();
    await catalogue().waitFor({ state: 'detached' });
    await expect.poll(() => notes().count()).toBe(1);
  });

  it('keeps what is typed in the stored workspaces', async () => {
    await notes().getByLabel('Título da nota').pressSequentially('Viagem', { delay: TYPING_DELAY_MS });
    await notes().getByLabel('Texto da nota').pressSequentially('Comprar protetor e açúcar', { delay: TYPING_DELAY_MS });
    await vi.waitFor(() => expect(storedNotes()).toMatchObject([{ title: 'Viagem', body: 'Comprar protetor e açúcar' }]));
  });

  it('the global search finds the note without accents and shows it on the canvas', async () => {
    await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+K');
    const search = page.getByRole('dialog', { name: 'Busca global', exact: true });
    await search.getByRole('combobox', { name: 'Buscar', exact: true }).fill('acucar');
    const hit = search.getByRole('option', { name: /Viagem/ });
    expect(await hit.textContent()).toContain('Comprar protetor e açúcar');
    await page.keyboard.press('Enter');
    await search.waitFor({ state: 'detached' });
    await expect.poll(() => notes().first().evaluate((node) => node.classList.contains('selected'))).toBe(true);
  });

  it('turned off with two notes, warns first, then removes them', async () => {
    await page.getByRole('button', { name: 'Plugins', exact: true }).click();
    await page.getByRole('menuitem', { name: '+ Nota', exact: true }).click();
    await expect.poll(() => notes().count()).toBe(2);
    await page.getByRole('button', { name: 'Plugins', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Gerenciar plugins', exact: true }).click();
    await catalogue().getByRole('button', { name: 'Desativar Notas neste workspace', exact: true }).click();
    await expect.poll(() => toastText(page)).toBe('Desativar Notas apaga os 2 cards deste workspace. Clique em Desativar de novo para confirmar.');
    expect(await notes().count()).toBe(2);
    await catalogue().getByRole('button', { name: 'Desativar Notas neste workspace', exact: true }).click();
    await expect.poll(() => toastText(page)).toBe('Notas removidos de Kestrova.');
    await expect.poll(() => notes().count()).toBe(0);
    await catalogue().getByRole('button', { name: 'Fechar plugins', exact: true }).click();
    await vi.waitFor(() => expect(home.storedSnapshot()?.workspaces[0]).not.toHaveProperty('notes'));
  });

  it('the instance list finds an instance by name and shows it on the canvas', async () => {
    for (const name of ['Ana', 'Bruno']) await createShellInstance(page, name);
    await page.locator('.react-flow__pane').click({ position: { x: 5, y: 5 } });
    await page.getByRole('button', { name: 'Instâncias do workspace', exact: true }).click();
    const list = page.getByRole('complementary', { name: 'Instâncias do workspace', exact: true });
    await list.getByLabel('Buscar instância').fill('bru');
    expect(await list.locator('.instance-list-item').evaluateAll((items) => items.map((item) => item.getAttribute('title')))).toEqual([
      'Localizar Bruno no canvas',
    ]);
    await list.getByRole('button', { name: /Bruno/ }).click();
    const selected = page.locator('.workspace-canvas:not([hidden]) .react-flow__node.selected .terminal-name');
    await expect.poll(() => selected.allTextContents()).toEqual(['Bruno']);
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
  });

  it('the instance list opens over the board too, and an instance chosen there is shown on the canvas', async () => {
    const board = page.getByRole('region', { name: 'Quadro', exact: true });
    await page.getByRole('button', { name: 'Quadro', exact: true }).click();
    await board.waitFor();
    await page.getByRole('button', { name: 'Instâncias do workspace', exact: true }).click();
    const list = page.getByRole('complementary', { name: 'Instâncias do workspace', exact: true });
    await list.getByRole('button', { name: /Ana/ }).click();
    await board.waitFor({ state: 'detached' });
    const selected = page.locator('.workspace-canvas:not([hidden]) .react-flow__node.selected .terminal-name');
    await expect.poll(() => selected.allTextContents()).toEqual(['Ana']);
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
  });

  it('Delete while typing in a note keeps the picked link; outside a field it removes it', async () => {
    await drawLink(page, instanceCard(page, 'Ana'), instanceCard(page, 'Bruno'));
    await page.getByRole('complementary', { name: 'Ligação', exact: true }).getByRole('button', { name: 'Fechar ligação', exact: true }).click();
    await page.getByRole('button', { name: 'Plugins', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Ativar plugins', exact: true }).click();
    await catalogue().getByRole('button', { name: 'Ativar Notas neste workspace', exact: true }).click();
    // The new note takes the view once it is drawn; every node back in view after that.
    await restingInView(page.locator('.workspace-canvas:not([hidden]) .react-flow__node-note.selected'));
    await fitAll(page);
    const edges = page.locator('.workspace-canvas:not([hidden]) .react-flow__edge');
    await page.locator('.edge-label').click();
    await notes().getByLabel('Texto da nota').click();
    await page.keyboard.press('Delete');
    expect(await edges.count()).toBe(1);
    await page.locator('.edge-label').click();
    await page.keyboard.press('Delete');
    await expect.poll(() => edges.count()).toBe(0);
  });
});
