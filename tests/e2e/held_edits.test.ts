// What pages hold while their program is away is kept as it comes back: an
// edit typed while the program is stopped (a stalled machine) reaches every
// page and the file after it goes on, with the save it sent before it
// stopped, and no page is told of a change nobody made; an offline page's
// text typed after another page's change to the same text stays, and the
// page whose text gave way is told in one line.
import type { Browser, Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { connectionBounds, DataHome, useKestrova } from './support/kestrova';
import { TYPING_DELAY_MS } from './support/shell_page';

const CONNECTED = 'Backend local conectado';
const DISCONNECTED = 'Backend local desconectado — reconectando…';
const TOLD = 'Outra página mudou';

// The pages count a silent program as gone within a few seconds, and stay
// willing to hold edits far longer than any test here types.
const BOUNDS = { beatAfterMs: 500, answerWithinMs: 2_000, lostAfterMs: 600_000 };

interface StoredNote {
  id: string;
  title: string;
  body: string;
}

// One workspace with the Notas plugin on and the note “Compras”.
function seed(home: DataHome): void {
  const compras = { id: 'n-compras', title: 'Compras', body: 'pão', position: { x: -300, y: 120 }, links: [] };
  const loja = { id: 'w1', name: 'Loja', cwd: '', instructions: '', viewport: { x: 340, y: 60, zoom: 0.6 }, nodes: [], edges: [], notes: [compras] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [loja] }));
}

function pagesOf(home: DataHome) {
  seed(home);
  const kestrova = useKestrova(home);
  const problems: string[] = [];
  // Chromium reports a refused or dropped WebSocket on the console, and the
  // page's question whether its token still opens the program at its address.
  const socketNoise = (text: string) =>
    /WebSocket connection to '.*' failed/.test(text) || /net::ERR_(CONNECTION_REFUSED|INTERNET_DISCONNECTED)/.test(text);
  const open = async (browser: Browser): Promise<Page> => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await connectionBounds(page, BOUNDS);
    page.on('console', (message) => message.type() === 'error' && !socketNoise(message.text()) && problems.push(message.text()));
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(kestrova.backend.url);
    await noteNode(page).waitFor();
    return page;
  };
  afterEach(() => expect(problems).toEqual([]));
  const stored = () => ((home.storedSnapshot()?.workspaces[0] as { notes?: StoredNote[] } | undefined)?.notes ?? [])[0];
  return { kestrova, open: () => open(kestrova.browser), stored };
}

const noteNode = (page: Page) => page.locator('.react-flow__node[data-id="note:n-compras"]');
const title = (page: Page) => noteNode(page).getByLabel('Título da nota', { exact: true });
const body = (page: Page) => noteNode(page).getByLabel('Texto da nota', { exact: true });
const status = (page: Page) => page.locator('.statusbar .status-item').first().textContent();
const toasts = (page: Page) => page.locator('.toast-text').allTextContents();

// Typed key by key after what the field holds, or over all of it.
async function typeAfter(field: Locator, text: string): Promise<void> {
  await field.focus();
  await field.press('End');
  await field.pressSequentially(text, { delay: TYPING_DELAY_MS });
}
async function typeOver(field: Locator, text: string): Promise<void> {
  await field.focus();
  await field.press('Control+A');
  await field.pressSequentially(text, { delay: TYPING_DELAY_MS });
}

describe('a program stopped while pages type', () => {
  const home = new DataHome();
  const { kestrova, open, stored } = pagesOf(home);

  it('keeps what was typed before and while it was stopped, on every page and in the file, and tells nobody of another page', async () => {
    const a = await open();
    const b = await open();
    kestrova.backend.pause(true);
    // Typed at once: its save goes out on the socket that still looks open,
    // reaches the program only as it goes on, and its answer never comes.
    await typeAfter(body(a), ' e leite');
    await expect.poll(() => status(a)).toBe(DISCONNECTED);
    await expect.poll(() => status(b)).toBe(DISCONNECTED);
    // Typed while the pages know the program is away.
    await typeAfter(body(a), ' e café');
    await typeAfter(title(b), ' da semana');
    kestrova.backend.pause(false);

    for (const page of [a, b]) await expect.poll(() => status(page)).toBe(CONNECTED);
    for (const page of [a, b]) {
      await expect.poll(() => body(page).inputValue()).toBe('pão e leite e café');
      await expect.poll(() => title(page).inputValue()).toBe('Compras da semana');
    }
    await expect.poll(stored).toMatchObject({ title: 'Compras da semana', body: 'pão e leite e café' });
    for (const page of [a, b]) expect((await toasts(page)).filter((text) => text.startsWith(TOLD))).toEqual([]);
  });
});

describe('a page offline while another types into the same text', () => {
  const home = new DataHome();
  const { open, stored } = pagesOf(home);

  it('keeps the text typed later, offline, saves it as the page is back, and tells the page whose text gave way', async () => {
    const a = await open();
    const b = await open();
    await b.context().setOffline(true);
    await expect.poll(() => status(b)).toBe(DISCONNECTED);
    await typeOver(body(a), 'pão e leite (de A)');
    await expect.poll(() => stored()?.body).toBe('pão e leite (de A)');
    // B saw A's change only as far as its field went: it types over it later.
    await typeOver(body(b), 'pão, leite e café (de B)');
    await b.context().setOffline(false);

    await expect.poll(() => status(b)).toBe(CONNECTED);
    for (const page of [a, b]) await expect.poll(() => body(page).inputValue()).toBe('pão, leite e café (de B)');
    await expect.poll(() => stored()?.body).toBe('pão, leite e café (de B)');
    await a.getByText(`${TOLD} o texto de “Compras” depois de você; ficou a mudança feita lá.`, { exact: true }).waitFor();
    expect((await toasts(b)).filter((text) => text.startsWith(TOLD))).toEqual([]);
  });
});
