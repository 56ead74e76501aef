// A browser card against the real back end and Debian's Chromium: turned on
// from the catalogue, its start page set in its panel, started, watched
// (frames arrive), driven (a click changes a loopback page, the address bar
// navigates) and stopped; then a linked agent, the test adapter standing in
// for its tool, starts it again through the card's real tool server.
import { symlinkSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAgentInstance, openAgentSession, programWithTestAdapter, sendTask } from './support/agent_page';
import { fitAll } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const LIVE = { timeout: 45_000, interval: 100 };

// The whole first page is one button that renames it.
const PAGES: Record<string, string> = {
  '/': `<title>Primeira</title><button style="position:fixed;inset:0" onclick="document.title='Clicada'">Clique</button>`,
  '/segunda': '<title>Segunda</title><p>Outra página</p>',
};

describe('browser card', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  // The card's real tool server beside the test adapter.
  const scripts = resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts');
  symlinkSync(join(scripts, 'browser-mcp.mjs'), join(home.root, 'bin', 'scripts', 'browser-mcp.mjs'));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let site: Server;
  let origin: string;

  beforeAll(async () => {
    site = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(PAGES[request.url ?? '/'] ?? '<title>404</title>');
    });
    await new Promise<void>((done) => site.listen(0, '127.0.0.1', done));
    origin = `127.0.0.1:${(site.address() as AddressInfo).port}`;
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(async () => {
    vi.unstubAllEnvs();
    // The card's browser, still running, keeps its connections open.
    site.closeAllConnections();
    await new Promise<void>((done) => site.close(() => done()));
  });
  afterEach(() => expect(problems).toEqual([]));

  const card = () => page.locator('.workspace-canvas:not([hidden]) .react-flow__node-browser');
  const status = () => card().getByRole('status').textContent();
  const title = () => card().locator('.browser-title').textContent();
  const panel = () => page.getByRole('complementary', { name: 'Navegador', exact: true });
  // The open panel lies over the canvas's right side: the card's header and the agent's card.
  const closePanel = () => panel().getByRole('button', { name: 'Fechar navegador', exact: true }).click();

  it('is turned on from the catalogue with its panel open, and takes its start page', async () => {
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    const catalogue = page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
    await catalogue.getByRole('button', { name: 'Ativar Browser neste workspace', exact: true }).click();
    await catalogue.waitFor({ state: 'detached' });
    await expect.poll(() => card().count()).toBe(1);
    expect(await status()).toBe('Parado');
    await panel().getByLabel('Página inicial').fill(` ${origin} `);
    await panel().getByLabel('Nome').fill('app');
    await panel().getByLabel('Nome').press('Enter');
    await expect.poll(() => card().locator('.browser-placeholder').textContent()).toContain(`Abre em ${origin}`);
  });

  it('starts, shows the page live and takes a click', async () => {
    await card().getByRole('button', { name: 'Iniciar navegador', exact: true }).click();
    await expect.poll(status, LIVE).toBe('Ao vivo');
    await expect.poll(() => card().locator('.browser-picture').isVisible(), LIVE).toBe(true);
    await expect.poll(title, LIVE).toBe('Primeira');
    await expect.poll(() => card().getByLabel('Endereço').inputValue()).toBe(`http://${origin}/`);
    await card().locator('.browser-viewport').click();
    await expect.poll(title, LIVE).toBe('Clicada');
  });

  it('navigates from the address bar', async () => {
    const address = card().getByLabel('Endereço');
    await address.fill(`${origin}/segunda`);
    await address.press('Enter');
    await expect.poll(title, LIVE).toBe('Segunda');
  });

  it('closes its panel with Escape, keeping the text being typed', async () => {
    await panel().getByLabel('Descrição').fill('Loja em desenvolvimento');
    await page.keyboard.press('Escape');
    await panel().waitFor({ state: 'detached' });
    await card().locator('.browser-name').click();
    expect(await panel().getByLabel('Descrição').inputValue()).toBe('Loja em desenvolvimento');
    await closePanel();
  });

  it('stops', async () => {
    await card().getByRole('button', { name: 'Parar o navegador', exact: true }).click();
    await expect.poll(status, LIVE).toBe('Parado');
    await card().getByRole('button', { name: 'Iniciar navegador', exact: true }).waitFor();
  });

  it("an agent's start shows Iniciando… then Ao vivo", async () => {
    const agent = await createAgentInstance(page, 'Ana');
    // The new instance took the view; both cards back in it.
    await fitAll(page);
    await card().locator('.browser-name').click();
    await panel().getByLabel('Acesso de Ana').check();
    await closePanel();
    await openAgentSession(agent);
    // Every status the card shows from here on, in order.
    await card()
      .getByRole('status')
      .evaluate((element) => {
        const seen: string[] = [];
        (window as unknown as { browserStatuses: string[] }).browserStatuses = seen;
        new MutationObserver(() => seen.push(element.textContent ?? '')).observe(element, {
          characterData: true,
          childList: true,
          subtree: true,
        });
      });
    const call = { server: 'kestrova-browser', tool: 'browser_navigate', arguments: { url: `http://${origin}/segunda` } };
    await sendTask(agent, 'Ana', JSON.stringify({ actions: [{ mcpCall: call }] }));
    await expect.poll(status, LIVE).toBe('Ao vivo');
    await expect.poll(title, LIVE).toBe('Segunda');
    const seen = await page.evaluate(() => (window as unknown as { browserStatuses: string[] }).browserStatuses);
    expect(seen.indexOf('Iniciando…')).toBeGreaterThanOrEqual(0);
    expect(seen.lastIndexOf('Ao vivo')).toBeGreaterThan(seen.indexOf('Iniciando…'));
  });
});
