// The page opened without the back end's token: a browser preview that calls no
// command and keeps its workspaces in the local mirror.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { Backend, DataHome, launchBrowser, openPage } from './support/kestrova';
import { activeTabName, createWorkspace, tabNames } from './support/shell_page';

describe('browser preview', () => {
  const home = new DataHome();
  let backend: Backend;
  let browser: Browser;

  beforeAll(async () => {
    [backend, browser] = await Promise.all([Backend.start(home), launchBrowser()]);
  });

  afterAll(async () => {
    await browser?.close();
    await backend?.stop();
    home.dispose();
  });

  it('works on the local mirror without reaching the back end', async () => {
    const address = new URL(backend.url);
    address.hash = '';
    const { page, problems } = await openPage(browser, address.href);
    const sockets: string[] = [];
    page.on('websocket', (socket) => sockets.push(socket.url()));
    await page.getByText('Prévia no navegador').waitFor();

    await createWorkspace(page, { name: 'Rascunho' });
    await page.reload();
    await page.locator('.app').waitFor();
    expect(await tabNames(page)).toEqual(['Kestrova', 'Rascunho']);
    expect(await activeTabName(page)).toBe('Rascunho');
    expect(sockets).toEqual([]);
    expect(home.storedSnapshot()).toBeNull();
    expect(problems).toEqual([]);
  });
});
