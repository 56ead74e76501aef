// What the tests read from and do on the shell's page.
import type { Locator, Page } from 'playwright-core';

export const tabNames = (page: Page) => page.locator('.tab .tab-name').allTextContents();

export const activeTabName = (page: Page) => page.locator('.tab.active .tab-name').textContent();

export const toastText = (page: Page) => page.locator('.toast-text').textContent();

export function tab(page: Page, name: string) {
  return page.locator('.tab', { has: page.locator('.tab-name', { hasText: new RegExp(`^${escapeRegExp(name)}$`) }) });
}

// Milliseconds between two keys as a person types into a field.
export const TYPING_DELAY_MS = 40;

export const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The option of an open picker in `scope` whose label is `label`: an option's
// name goes on with its description.
export function pickerOption(scope: Locator | Page, label: string): Locator {
  const page = 'page' in scope ? scope.page() : scope;
  return scope.getByRole('option').filter({ has: page.locator('.picker-option-label', { hasText: new RegExp(`^${escapeRegExp(label)}$`) }) });
}

export async function createWorkspace(page: Page, options: { name?: string; folder?: string; from?: string }) {
  await page.getByRole('button', { name: 'Novo workspace', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Novo workspace', exact: true });
  if (options.from) {
    await dialog.getByRole('button', { name: 'Começar de', exact: true }).click();
    await pickerOption(dialog, options.from).click();
  }
  if (options.name !== undefined) await dialog.getByLabel('Nome do workspace').fill(options.name);
  if (options.folder !== undefined) await dialog.getByLabel('Pasta do workspace').fill(options.folder);
  await dialog.getByRole('button', { name: 'Criar workspace', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

export async function renameWorkspace(page: Page, from: string, to: string) {
  await tab(page, from).dblclick();
  const dialog = page.getByRole('dialog', { name: 'Renomear workspace', exact: true });
  await dialog.getByLabel('Nome do workspace').fill(to);
  await dialog.getByRole('button', { name: 'Salvar nome', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

export async function deleteWorkspace(page: Page, name: string) {
  await tab(page, name).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Excluir workspace', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Excluir workspace?', exact: true });
  await dialog.getByRole('button', { name: 'Excluir workspace', exact: true }).click();
  await dialog.waitFor({ state: 'detached' });
}

