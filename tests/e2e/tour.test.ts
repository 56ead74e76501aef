// The first-run tour on a fresh data folder: it opens over the page, Escape
// closes it and marks it seen for good (a restart and a fresh page do not bring
// it back), and "Rever tutorial" shows it again.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { Backend, DataHome, openPage, TOUR_SEEN_KEY, TOUR_SEEN_MARKER, useKestrova } from './support/kestrova';

describe('the first-run tour', () => {
  const home = new DataHome({ newUser: true });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[] = [];

  const open = async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  };
  const tour = () => page.getByRole('dialog', { name: 'Tutorial', exact: true });

  afterEach(() => expect(problems).toEqual([]));

  it('opens over the page of a new user and walks its steps', async () => {
    await open();
    await tour().getByText('Bem-vindo ao Kestrova.').waitFor();
    await tour().getByText('1 de 10').waitFor();
    // It lies over the page: a click on the page reaches the tour, not the button.
    const settings = page.getByRole('button', { name: 'Configurações', exact: true });
    expect(await settings.evaluate((button) => {
      const box = button.getBoundingClientRect();
      return document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2) === button;
    })).toBe(false);
    await tour().getByRole('button', { name: 'Começar', exact: true }).click();
    await tour().getByText('Cada aba é um projeto, com a pasta e as instâncias dele.').waitFor();
    await page.locator('.tour-spotlight').waitFor();
  });

  it('Escape closes it and marks it seen in the page and in data folder A', async () => {
    await page.keyboard.press('Escape');
    await tour().waitFor({ state: 'detached' });
    await expect.poll(() => existsSync(join(home.appData, TOUR_SEEN_MARKER))).toBe(true);
    expect(await page.evaluate((key) => localStorage.getItem(key), TOUR_SEEN_KEY)).toBe('1');
  });

  it('stays away after a restart, also on a page without its storage', async () => {
    await page.close();
    await kestrova.backend.stop();
    kestrova.backend = await Backend.start(home);
    await open();
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    expect(await tour().count()).toBe(0);
  });

  it('"Rever tutorial" in the settings shows it again, from its first step', async () => {
    await page.getByRole('button', { name: 'Rever tutorial', exact: true }).click();
    await tour().getByText('1 de 10').waitFor();
    expect(await page.locator('.settings').count()).toBe(0);
    await tour().getByRole('button', { name: 'Pular', exact: true }).click();
    await tour().waitFor({ state: 'detached' });
  });
});
