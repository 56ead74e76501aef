// What a new user meets on a 1366×768 screen: the page in Portuguese, the faces
// the design names shipped from the program's own origin, dialogs that keep the
// keyboard and their buttons in view, and a new instance brought into view.
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createShellInstance, instanceCard } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { createWorkspace } from './support/shell_page';

const SCREEN = { width: 1366, height: 768 };

describe('the page as a new user meets it', () => {
  const kestrova = useKestrova(new DataHome());
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.setViewportSize(SCREEN);
    await page.locator('.app').waitFor();
  });

  // Console errors include content-security-policy violations, a blocked font among them.
  afterEach(() => expect(problems).toEqual([]));

  it('loads the three faces from its own origin', async () => {
    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      const loaded: string[] = [];
      document.fonts.forEach((face) => {
        if (face.status === 'loaded') loaded.push(`${face.family.replace(/"/g, '')} ${face.weight}`);
      });
      return loaded;
    });
    expect(faces).toEqual(expect.arrayContaining(['DM Sans 400', 'DM Sans 600', 'Space Grotesk 700', 'Cascadia Code 400']));
    const fontOrigins = await page.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .filter((entry) => entry.name.endsWith('.woff2'))
        .map((entry) => new URL(entry.name).origin),
    );
    expect(fontOrigins.length).toBeGreaterThan(0);
    expect(new Set(fontOrigins)).toEqual(new Set([new URL(kestrova.backend.url).origin]));
    const used = await page.evaluate(() => ({
      brand: getComputedStyle(document.querySelector('.brand-word')!).fontFamily,
      body: getComputedStyle(document.body).fontFamily,
    }));
    expect(used.brand.startsWith('"Space Grotesk"')).toBe(true);
    expect(used.body.startsWith('"DM Sans"')).toBe(true);
  });

  it('keeps Tab inside the new-instance dialog, with its buttons in view, and gives the focus back', async () => {
    const opener = page.getByRole('button', { name: 'Criar primeira instância', exact: true });
    await opener.click();
    const dialog = page.getByRole('dialog', { name: 'Nova instância', exact: true });
    await dialog.waitFor();
    // An agent tool shows the longest form.
    await dialog.getByRole('radio', { name: /Claude Code/ }).click();

    const create = dialog.getByRole('button', { name: 'Criar terminal', exact: true });
    const box = (await create.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.y + box.height).toBeLessThanOrEqual(SCREEN.height);
    const hit = await page.evaluate(
      ([x, y]) => document.elementFromPoint(x, y)?.closest('button')?.textContent,
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    expect(hit).toBe('Criar terminal');

    const outside: string[] = [];
    for (let press = 0; press < 60; press++) {
      await page.keyboard.press(press % 7 === 6 ? 'Shift+Tab' : 'Tab');
      const where = await page.evaluate(() => {
        const focused = document.activeElement;
        return focused?.closest('[role="dialog"]') ? '' : (focused?.outerHTML.slice(0, 80) ?? 'nada');
      });
      if (where) outside.push(where);
    }
    expect(outside).toEqual([]);

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(await opener.evaluate((element) => element === document.activeElement)).toBe(true);
  });

  it('names the canvas controls, the terminal input and the links in Portuguese', async () => {
    // The product's name and tagline stay as the window shows them.
    expect(await page.title()).toBe('Kestrova · Agent workspace');
    await createShellInstance(page, 'Dev');
    const controls = await page.locator('.react-flow__controls button').evaluateAll((buttons) =>
      buttons.map((button) => [button.getAttribute('aria-label'), button.getAttribute('title')]),
    );
    expect(controls).toEqual([
      ['Aproximar', 'Aproximar'],
      ['Afastar', 'Afastar'],
      ['Enquadrar todas as instâncias', 'Enquadrar todas as instâncias'],
    ]);
    expect(await page.locator('.react-flow__controls').getAttribute('aria-label')).toBe('Controles do canvas');
    expect(await page.locator('.react-flow__minimap svg title').textContent()).toBe('Minimapa');
    expect(await instanceCard(page, 'Dev').locator('.xterm-helper-textarea').getAttribute('aria-label')).toBe('Entrada do terminal');
    expect(await page.locator('.react-flow__node').first().getAttribute('aria-roledescription')).toBe('instância');

    await createWorkspace(page, { from: 'Modelo: Dev + Revisor' });
    const edge = page.locator('.workspace-canvas:not([hidden]) .react-flow__edge');
    await edge.waitFor({ state: 'attached' });
    expect([await edge.getAttribute('aria-label'), await edge.getAttribute('aria-roledescription')]).toEqual([
      'Ligação de Dev para Revisor',
      'ligação',
    ]);
  });

  it('moves the canvas to a new instance placed below the view', async () => {
    await createWorkspace(page, { name: 'Três' });
    for (const name of ['Um', 'Dois', 'Três']) await createShellInstance(page, name);
    const canvas = (await page.locator('.workspace-canvas:not([hidden])').boundingBox())!;
    await expect
      .poll(async () => {
        const card = (await instanceCard(page, 'Três').boundingBox())!;
        return card.y >= canvas.y && card.y + card.height <= canvas.y + canvas.height;
      })
      .toBe(true);
  });
});
