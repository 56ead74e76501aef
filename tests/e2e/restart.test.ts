// A page left open while Kestrova is ended and started again loses nothing:
// the program started again serves on the same address with the same token,
// and the page connects to it by itself and saves what was typed meanwhile,
// also when the later run's revisions meet those the page holds (the clock
// was set back between the runs), and whenever each page comes back. A page
// whose program does not come back at its address (started on another port)
// says so after a while, keeps what was typed in it and takes no more edits,
// and saves what it kept once its program answers there again.
// A page whose token the program at its address no longer takes (its kept
// address was gone) says plainly that Kestrova was started again and where
// to open it, keeps its unsaved change in view and takes no more edits; the
// same page reloaded offers no retry that cannot work.
import { rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { newInstanceButton } from './support/canvas_page';
import { Backend, clockAt, connectionBounds, DataHome, pauseNow, useKestrova } from './support/kestrova';

const CONNECTED = 'Backend local conectado';
const DISCONNECTED = 'Backend local desconectado — reconectando…';
// Chromium reports on the console the sockets and the token question of a
// page whose program went away or refused its token; nothing else may appear there.
const connectionNoise = (text: string) =>
  /WebSocket connection to '.*' failed/.test(text) || /^Failed to load resource: (net::ERR_CONNECTION_REFUSED|net::ERR_EMPTY_RESPONSE|net::ERR_CONNECTION_RESET|the server responded with a status of 403)/.test(text);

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

describe('a restart after the clock was set back', () => {
  const home = new DataHome();
  seed(home);
  const start = Date.now();
  const kestrova = useKestrova(home, [], { env: clockAt(start) });
  const problems: string[] = [];
  // The newest revision each page heard from its program.
  const heard = new Map<Page, number>();

  const open = async () => {
    const page = await kestrova.browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('console', (message) => message.type() === 'error' && !connectionNoise(message.text()) && problems.push(message.text()));
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('websocket', (socket) =>
      socket.on('framereceived', ({ payload }) => {
        const revision = /"revision":(\d+)/.exec(String(payload));
        if (revision) heard.set(page, Math.max(heard.get(page) ?? 0, Number(revision[1])));
      }),
    );
    // The page that comes back late waits on its token question as long as the test holds it.
    await connectionBounds(page, { answerWithinMs: 600_000, lostAfterMs: 600_000 });
    await page.goto(kestrova.backend.url);
    return page;
  };
  afterEach(() => expect(problems).toEqual([]));

  const note = (page: Page) => page.locator('.react-flow__node[data-id="note:n-compras"]');
  const shown = async (page: Page) => [
    await note(page).getByLabel('Título da nota', { exact: true }).inputValue(),
    await note(page).getByLabel('Texto da nota', { exact: true }).inputValue(),
  ];
  const stored = () => {
    const compras = (home.storedSnapshot()?.workspaces[0] as unknown as { notes: { title: string; body: string }[] }).notes[0];
    return [compras.title, compras.body];
  };
  const statusBar = (page: Page) => page.locator('.statusbar .status-item').first().textContent();
  // Typed key by key at the end of the field.
  const typeAtEnd = async (page: Page, label: string, text: string) => {
    const field = note(page).getByLabel(label, { exact: true });
    await field.click();
    await field.press('End');
    await field.pressSequentially(text, { delay: 60 });
  };

  it('keeps an edit typed on one page after the restart, and one typed on another page that comes back later', async () => {
    const [a, b] = [await open(), await open()];
    for (const page of [a, b]) await expect.poll(() => statusBar(page)).toBe(CONNECTED);
    // The second page cannot reach its program until the test lets it.
    const held: Route[] = [];
    let holding = true;
    await b.route(/\/ws\?token=/, (route) => (holding ? held.push(route) : route.continue()));
    await kestrova.backend.stop();
    for (const page of [a, b]) await expect.poll(() => statusBar(page)).toBe(DISCONNECTED);
    await typeAtEnd(b, 'Título da nota', ' da semana');

    // The later run's first revision is one below the newest the pages heard.
    kestrova.backend = await Backend.start(home, { env: clockAt(Math.max(...heard.values()) - 1) });
    await expect.poll(() => statusBar(a)).toBe(CONNECTED);
    await typeAtEnd(a, 'Texto da nota', ' e leite');
    await expect.poll(stored).toEqual(['Compras', 'pão e leite']);

    holding = false;
    await Promise.all(held.map((route) => route.continue()));
    await b.unroute(/\/ws\?token=/);
    await expect.poll(() => statusBar(b)).toBe(CONNECTED);
    await expect.poll(stored).toEqual(['Compras da semana', 'pão e leite']);
    for (const page of [a, b]) await expect.poll(() => shown(page)).toEqual(['Compras da semana', 'pão e leite']);
  });
});

// A port nothing listens on now.
function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

describe('a restart on another port', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);
  const problems: string[] = [];
  afterEach(() => expect(problems).toEqual([]));

  it('the page says, after its bound, that Kestrova may be on another address and takes no edit; back at its address, it saves', async () => {
    const page = await kestrova.browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('console', (message) => message.type() === 'error' && !connectionNoise(message.text()) && problems.push(message.text()));
    page.on('pageerror', (error) => problems.push(error.message));
    await connectionBounds(page, { lostAfterMs: 2_000 });
    // The page's time is the test's to stop while it types (see below).
    await page.clock.install();
    await page.goto(kestrova.backend.url);
    const text = page.locator('.react-flow__node[data-id="note:n-compras"]').getByLabel('Texto da nota', { exact: true });
    const statusBar = () => page.locator('.statusbar .status-item').first().textContent();
    const storedBody = () => (home.storedSnapshot()?.workspaces[0] as unknown as { notes: { body: string }[] }).notes[0].body;
    const port = new URL(kestrova.backend.url).port;
    await text.waitFor();

    await kestrova.backend.stop();
    await expect.poll(statusBar).toBe(DISCONNECTED);
    // The bound after which the page takes no edit runs from here: the page's
    // time stands still while the test types, so that no key races it.
    await pauseNow(page);
    await text.click();
    await text.press('End');
    await text.pressSequentially(' e café', { delay: 60 });
    await page.clock.resume();
    kestrova.backend = await Backend.start(home, { args: ['--port', String(await freePort())] });

    const away = page.getByRole('alertdialog', { name: 'O Kestrova não responde', exact: true });
    await away.getByText(/^Esta página perdeu a conexão com o Kestrova e ele não voltou a responder neste endereço\. Ele pode ter sido encerrado, ou iniciado de novo em outro endereço/).waitFor();
    await away.getByText(/^As mudanças feitas aqui depois do último salvamento estão guardadas só nesta página\./).waitFor();
    expect(await statusBar()).toBe('Backend local sem resposta — mudanças só nesta página');
    expect(await page.locator('.app').getAttribute('inert')).not.toBeNull();
    await page.keyboard.type(' e bolo', { delay: 60 });
    expect(await text.inputValue()).toBe('pão e café');
    expect(storedBody()).toBe('pão');

    // The program answers at the page's address again.
    await kestrova.backend.stop();
    kestrova.backend = await Backend.start(home, { args: ['--port', port] });
    await expect.poll(statusBar).toBe(CONNECTED);
    await away.waitFor({ state: 'detached' });
    await expect.poll(storedBody).toBe('pão e café');
    expect(await page.locator('.app').getAttribute('inert')).toBeNull();
  });
});

describe('a dialog asked for while the program is away', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home);

  it('"Nova instância" clicked without a connection opens once the program answers again', async () => {
    const page = await kestrova.browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(kestrova.backend.url);
    const statusBar = () => page.locator('.statusbar .status-item').first().textContent();
    await expect.poll(statusBar).toBe(CONNECTED);
    await kestrova.backend.stop();
    await expect.poll(statusBar).toBe(DISCONNECTED);
    await newInstanceButton(page).click();
    await page.getByText('Sem conexão com o Kestrova: o que você abriu aparece assim que a conexão voltar.', { exact: true }).waitFor();
    kestrova.backend = await Backend.start(home);
    await expect.poll(statusBar).toBe(CONNECTED);
    await page.getByRole('dialog', { name: 'Nova instância', exact: true }).waitFor();
  });
});
