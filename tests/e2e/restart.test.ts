// A page left open while Kestrova is ended and started again loses nothing:
// the program started again serves on the same address with the same token,
// and the page connects to it by itself and saves what was typed meanwhile.
// A page whose token the program at its address no longer takes (its kept
// address was gone) says plainly that Kestrova was started again and where
// to open it, keeps its unsaved change in view and takes no more edits; the
// same page reloaded offers no retry that cannot work.
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { Backend, DataHome, useKestrova } from './support/kestrova';

const CONNECTED = 'Backend local conectado';
const DISCONNECTED = 'Backend local desconectado — reconectando…';

// Chromium reports on the console the sockets and the token question of a
// page whose program went away or refused its token; nothing else may appear there.
const connectionNoise = (text: string) =>
  /WebSocket connection to '.*' failed/.test(text) || /^Failed to load resource: (net::ERR_CONNECTION_REFUSED|the server responded with a status of 403)/.test(text);

function seed(home: DataHome): void {
  const compras = { id: 'n-compras', title: 'Compras', body: 'pão', position: { x: 100, y: 120 }, links: [] };
  const loja = { id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [], notes: [compras] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [loja] }));
}

describe('a restart with a page open', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);
  let page: Page;
  const problems: string[] = [];

  beforeAll(async () => {
    page = await kestrova.browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('console', (message) => message.type() === 'error' && !connectionNoise(message.text()) && problems.push(message.text()));
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(kestrova.backend.url);
    await text().waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  const text = () => page.locator('.react-flow__node[data-id="note:n-compras"]').getByLabel('Texto da nota', { exact: true });
  const statusBar = () => page.locator('.statusbar .status-item').first().textContent();
  const storedBody = () => (home.storedSnapshot()?.workspaces[0] as unknown as { notes: { body: string }[] }).notes[0].body;

  it('connects to the program started again by itself, and saves what was typed meanwhile', async () => {
    const address = kestrova.backend.url;
    await kestrova.backend.stop();
    await expect.poll(statusBar).toBe(DISCONNECTED);
    await text().fill('pão e café');

    kestrova.backend = await Backend.start(home);
    expect(kestrova.backend.url).toBe(address);
    await expect.poll(statusBar).toBe(CONNECTED);
    await expect.poll(storedBody).toBe('pão e café');
    const other = await kestrova.browser.newPage();
    await other.goto(address);
    await expect.poll(() => other.getByLabel('Texto da nota', { exact: true }).inputValue()).toBe('pão e café');
    await other.close();
  });

  it('a page of an earlier run says so, keeps its change in view and takes no more edits; reloaded, it offers no retry', async () => {
    const port = new URL(kestrova.backend.url).port;
    await kestrova.backend.stop();
    await expect.poll(statusBar).toBe(DISCONNECTED);
    await text().fill('pão, café e bolo');
    // The address the program kept is gone (a new login): the next run has a token of its own.
    rmSync(join(home.root, 'com.kestrova.workspace.serve'));
    kestrova.backend = await Backend.start(home, { args: ['--port', port] });
    expect(kestrova.backend.url).not.toBe(page.url());

    const told = page.getByRole('alertdialog', { name: 'O Kestrova foi iniciado de novo', exact: true });
    await told.getByText(/^Esta página é da execução anterior e não consegue mais salvar/).waitFor();
    await told.getByText(/^As mudanças feitas aqui depois do último salvamento continuam visíveis nesta página/).waitFor();
    expect(await text().inputValue()).toBe('pão, café e bolo');
    expect(await page.locator('.app').getAttribute('inert')).not.toBeNull();
    expect(storedBody()).toBe('pão e café');

    await page.reload();
    await page.getByRole('heading', { name: 'O Kestrova foi iniciado de novo', exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Tentar novamente', exact: true }).count()).toBe(0);
    expect(await page.getByText('A conexão com o backend local caiu', { exact: false }).count()).toBe(0);
  });
});
