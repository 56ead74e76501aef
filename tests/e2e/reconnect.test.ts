// A running shell outlives its page: a reload takes it up again by itself with
// what it showed, so does a second page while the first is still open (which
// can take it back), a dropped connection is opened again by itself and the
// shell goes on, a back end that went away is shown at once, its calls
// failing in words, and so is one that stopped answering on an open socket.
// WebGL is off so the emulator draws its rows as elements the test can read.
import type { Browser, Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { createShellInstance, instanceCard, openTerminal, shellAnswer, statusText, terminalText, typeLine } from './support/canvas_page';
import { forward } from './support/forward';
import { connectionBounds, DataHome, dropConnection, recordSockets, useKestrova } from './support/kestrova';

const CONNECTED = 'Backend local conectado';
const DISCONNECTED = 'Backend local desconectado — reconectando…';

// Chromium reports a refused or dropped WebSocket on the console, and the
// page's question whether its token still opens the program at its address
// while none answers; nothing else may appear there.
const socketNoise = (text: string) =>
  /WebSocket connection to '.*' failed/.test(text) || text === 'Failed to load resource: net::ERR_CONNECTION_REFUSED';

// A page that records every console error and uncaught exception, every
// WebSocket it opens and every text its status bar shows; `bounds` shortens
// its connection's.
async function openRecordedPage(
  browser: Browser,
  url: string,
  bounds: Parameters<typeof connectionBounds>[1] = {},
): Promise<{ page: Page; problems: string[] }> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await connectionBounds(page, bounds);
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !socketNoise(message.text())) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  await recordSockets(page);
  await page.addInitScript(() => {
    const seen = window as unknown as { statusTexts: string[] };
    seen.statusTexts = [];
    const note = () => {
      const text = document.querySelector('.statusbar .status-item')?.textContent ?? '';
      if (text && text !== seen.statusTexts.at(-1)) seen.statusTexts.push(text);
    };
    new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await page.goto(url);
  await page.locator('.app').waitFor();
  return { page, problems };
}

const statusBar = (page: Page) => page.locator('.statusbar .status-item').first().textContent();
const statusTexts = (page: Page) => page.evaluate(() => (window as unknown as { statusTexts: string[] }).statusTexts);

describe('a reload', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);

  it('takes the running shell up again with what it showed, and typing still works', async () => {
    const { page, problems } = await openRecordedPage(kestrova.browser, kestrova.backend.url);
    let dev: Locator = await createShellInstance(page, 'Dev');
    await openTerminal(dev);
    const shell = await shellAnswer(dev, 'pid1', 'echo $$');
    await typeLine(dev, 'echo antes-$((6*7))');
    await expect.poll(() => terminalText(dev)).toMatch(/^antes-42$/m);

    // Taken up by itself: nothing that runs shows as stopped.
    await page.reload();
    dev = instanceCard(page, 'Dev');
    await expect.poll(() => statusText(dev)).toContain('ativo');
    await expect.poll(() => terminalText(dev)).toMatch(/^antes-42$/m);
    expect(await shellAnswer(dev, 'pid2', 'echo $$')).toBe(shell);
    await typeLine(dev, 'echo depois-$((6*7))');
    await expect.poll(() => terminalText(dev)).toMatch(/^depois-42$/m);
    expect(problems).toEqual([]);
  });
});

describe('two pages on one terminal', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);
  const size = (card: Locator, marker: string) => shellAnswer(card, marker, "stty size | tr ' ' x");
  // The emulator's grid: the page sends its size to the back end as it changes.
  const rows = (card: Locator) => card.locator('.xterm-rows > div').count();

  it('the newest page takes the running shell up; the first says why and takes it back at its size, and nothing printed is lost', async () => {
    const first = await openRecordedPage(kestrova.browser, kestrova.backend.url);
    const firstDev = await createShellInstance(first.page, 'Dev');
    await openTerminal(firstDev);
    const shell = await shellAnswer(firstDev, 'pid1', 'echo $$');
    const firstSize = await size(firstDev, 'size1');
    await typeLine(firstDev, 'echo antes-$((6*7))');
    await expect.poll(() => terminalText(firstDev)).toMatch(/^antes-42$/m);

    // Another window, with the first still open, takes the shell up as it loads.
    const second = await openRecordedPage(kestrova.browser, kestrova.backend.url);
    const secondDev = instanceCard(second.page, 'Dev');
    await expect.poll(() => statusText(secondDev)).toContain('ativo');
    await expect.poll(() => terminalText(secondDev)).toMatch(/^antes-42$/m);
    expect(await shellAnswer(secondDev, 'pid2', 'echo $$')).toBe(shell);
    await expect.poll(() => statusText(firstDev)).toContain('em outra página');
    await firstDev.getByText('Este terminal está aberto em outra página.', { exact: true }).waitFor();
    // Its node spread over the canvas: the shell takes the larger size.
    const before = await rows(secondDev);
    await secondDev.getByRole('button', { name: 'Expandir Dev', exact: true }).click();
    await expect.poll(() => rows(secondDev)).toBeGreaterThan(before);
    expect(await size(secondDev, 'size2')).not.toBe(firstSize);
    await typeLine(secondDev, 'echo durante-$((6*7))');
    await expect.poll(() => terminalText(secondDev)).toMatch(/^durante-42$/m);

    await firstDev.getByRole('button', { name: 'Trazer para esta página', exact: true }).click();
    await expect.poll(() => statusText(firstDev)).toContain('ativo');
    await expect.poll(() => terminalText(firstDev)).toMatch(/^durante-42$/m);
    expect(await terminalText(firstDev)).toMatch(/^antes-42$/m);
    expect(await size(firstDev, 'size3')).toBe(firstSize);
    expect(await shellAnswer(firstDev, 'pid3', 'echo $$')).toBe(shell);
    await expect.poll(() => statusText(secondDev)).toContain('em outra página');
    expect([...first.problems, ...second.problems]).toEqual([]);
  });
});

describe('a dropped connection', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);

  it('is shown, opened again with the same token, and the running shell goes on', async () => {
    const { page, problems } = await openRecordedPage(kestrova.browser, kestrova.backend.url);
    const dev = await createShellInstance(page, 'Dev');
    await openTerminal(dev);
    const shell = await shellAnswer(dev, 'pid1', 'echo $$');
    // Printed while the page is away or after it is back: either way it shows.
    await typeLine(dev, 'sleep 1; echo durante-$((6*7))');

    await dropConnection(page);
    await expect.poll(() => statusTexts(page)).toEqual([CONNECTED, DISCONNECTED, CONNECTED]);
    await expect.poll(() => terminalText(dev)).toMatch(/^durante-42$/m);
    expect(await statusText(dev)).toContain('ativo');
    expect(await shellAnswer(dev, 'pid2', 'echo $$')).toBe(shell);
    expect(problems).toEqual([]);
  });
});

describe('a back end that went away', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);

  it('is shown at once, and a call made meanwhile fails saying why', async () => {
    const { page, problems } = await openRecordedPage(kestrova.browser, kestrova.backend.url);
    const dev = await createShellInstance(page, 'Dev');
    // The node's view is a chunk the back end serves: it must be in before the back end goes.
    await dev.locator('.terminal-welcome button').waitFor();
    expect(await statusBar(page)).toBe(CONNECTED);
    await kestrova.backend.stop();
    await expect.poll(() => statusBar(page)).toBe(DISCONNECTED);
    await dev.locator('.terminal-welcome button').click();
    await dev.getByText('Sem conexão com o backend local. Aguarde a reconexão e tente de novo.').waitFor();
    expect(await statusText(dev)).toContain('erro');
    expect(problems).toEqual([]);
  });
});

describe('a stalled connection', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);

  it('counts as lost once the page hears nothing for its bound, though its socket stays open, and is opened again', async () => {
    const { page, problems } = await openRecordedPage(kestrova.browser, kestrova.backend.url, { beatAfterMs: 500, answerWithinMs: 3_000 });
    const dev = await createShellInstance(page, 'Dev');
    await dev.locator('.terminal-welcome button').waitFor();
    expect(await statusBar(page)).toBe(CONNECTED);
    // Nothing answers on the page's socket, which nothing closes.
    kestrova.backend.pause(true);
    await expect.poll(() => statusBar(page)).toBe(DISCONNECTED);
    await dev.locator('.terminal-welcome button').click();
    await dev.getByText('Sem conexão com o backend local. Aguarde a reconexão e tente de novo.').waitFor();

    kestrova.backend.pause(false);
    await expect.poll(() => statusBar(page)).toBe(CONNECTED);
    // A shell started shows the page reaches its program again. Nothing is
    // typed: the page's short answer bound still runs, and a busy machine
    // could make it drop the connection between two keys.
    const ops = await createShellInstance(page, 'Ops');
    await openTerminal(ops);
    expect(problems).toEqual([]);
  });
});

describe('a page through an SSH forward', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, ['--disable-webgl']);

  it('loads from another local port under the name localhost, connects and runs a shell', async () => {
    const direct = new URL(kestrova.backend.url);
    const { server, port } = await forward(direct);
    try {
      expect(port).not.toBe(Number(direct.port));
      const { page, problems } = await openRecordedPage(kestrova.browser, `http://localhost:${port}/${direct.hash}`);
      await expect.poll(() => statusBar(page)).toBe(CONNECTED);
      const dev = await createShellInstance(page, 'Dev');
      await openTerminal(dev);
      await typeLine(dev, 'echo encaminhado-$((6*7))');
      await expect.poll(() => terminalText(dev)).toMatch(/^encaminhado-42$/m);
      expect(problems).toEqual([]);
    } finally {
      server.close();
    }
  });
});
