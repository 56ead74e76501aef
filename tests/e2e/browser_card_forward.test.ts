// A browser card on a page opened through an SSH forward, as the README shows:
// its live view reaches the card's browser through the page's own address, so
// the browser shows and takes a click there too, and nothing on the way is
// refused.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { forward, type Forward } from './support/forward';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const LIVE = { timeout: 45_000, interval: 100 };

describe('a browser card through an SSH forward', () => {
  const home = new DataHome();
  let site: Server;
  // The whole page is one button that renames it; the card opens it.
  beforeAll(async () => {
    site = createServer((_, response) => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(`<title>Primeira</title><button style="position:fixed;inset:0" onclick="document.title='Clicada'">Clique</button>`);
    });
    await new Promise<void>((done) => site.listen(0, '127.0.0.1', done));
    const card = {
      id: 'b1',
      name: 'app',
      url: `http://127.0.0.1:${(site.address() as AddressInfo).port}/`,
      description: '',
      links: [],
      position: { x: 100, y: 100 },
    };
    const workspace = { id: 'w1', name: 'Loja', cwd: home.root, instructions: '', nodes: [], edges: [], browsers: [card] };
    home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', workspaces: [workspace] }));
  });
  const kestrova = useKestrova(home);
  let tunnel: Forward;
  afterAll(async () => {
    tunnel?.server.close();
    // The card's browser, still running, keeps its connections open.
    site.closeAllConnections();
    await new Promise<void>((done) => site.close(() => done()));
  });

  it('shows its browser live and takes a click on a page from another port under the name localhost', async () => {
    const direct = new URL(kestrova.backend.url);
    tunnel = await forward(direct);
    const { page, problems } = await openPage(kestrova.browser, `http://localhost:${tunnel.port}/${direct.hash}`);
    const card = page.locator('.workspace-canvas:not([hidden]) .react-flow__node-browser');
    await card.getByRole('button', { name: 'Iniciar navegador', exact: true }).click();
    await expect.poll(() => card.getByRole('status').textContent(), LIVE).toBe('Ao vivo');
    await expect.poll(() => card.locator('.browser-picture').isVisible(), LIVE).toBe(true);
    await expect.poll(() => card.locator('.browser-title').textContent(), LIVE).toBe('Primeira');
    await card.locator('.browser-viewport').click();
    await expect.poll(() => card.locator('.browser-title').textContent(), LIVE).toBe('Clicada');
    expect(problems).toEqual([]);
  });
});
