// Three pages of one program at work on the same workspaces: every card field
// follows what another page stored while nobody types in it, what two pages
// change in different parts of a note stays, a text a page held while away
// gives way to what another page saved there meanwhile, and that page is
// told, a note whose adding landed unanswered keeps what another page typed
// into it meanwhile, a load the page never heard answered is made again
// without a word, and a minute of notes added and retitled
// on all three loses nothing. A terminal running in one page shows as
// running there in the others, and a dialog on a workspace another page
// removed says so as it closes.
// WebGL is off so the emulator draws its rows as elements the test can read.
import type { Locator, Page, Route, WebSocketRoute } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { instanceCard, openTerminal, statusText, typeLine } from './support/canvas_page';
import { DataHome, dropConnection, recordSockets, useKestrova } from './support/kestrova';
import { deleteWorkspace, tab, TYPING_DELAY_MS } from './support/shell_page';

interface StoredNote {
  id: string;
  title: string;
  body: string;
}

const NOTES_FOR = 60_000;

// The store holds two workspaces; the first has the Notas plugin on, a note
// and a shell instance.
function seed(home: DataHome): void {
  const compras = { id: 'n-compras', title: 'Compras', body: 'pão', position: { x: -300, y: 120 }, links: [] };
  const ana = {
    id: 'i-ana',
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: 70, y: 100 },
    style: { width: 660, height: 430 },
    data: { name: 'Ana', tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '' },
  };
  const loja = { id: 'w1', name: 'Loja', cwd: '', instructions: '', viewport: { x: 340, y: 60, zoom: 0.6 }, nodes: [ana], edges: [], notes: [compras] };
  const site = { id: 'w2', name: 'Site', cwd: '', instructions: '', nodes: [], edges: [] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [loja, site] }));
}

describe('three pages of one program', () => {
  const home = new DataHome();
  seed(home);
  const kestrova = useKestrova(home, ['--disable-webgl']);
  const pages: Page[] = [];
  const problems: string[][] = [];

  // A page that records its console errors and uncaught exceptions, and its
  // sockets, which a test may drop.
  const open = async () => {
    const page = await kestrova.browser.newPage({ viewport: { width: 1280, height: 800 } });
    const seen: string[] = [];
    page.on('console', (message) => message.type() === 'error' && seen.push(message.text()));
    page.on('pageerror', (error) => seen.push(error.message));
    await recordSockets(page);
    await page.goto(kestrova.backend.url);
    problems.push(seen);
    await instanceCard(page, 'Ana').waitFor();
    return page;
  };
  beforeAll(async () => {
    for (let i = 0; i < 3; i++) pages.push(await open());
  });
  afterEach(() => expect(problems.flat()).toEqual([]));

  const storedNotes = (): StoredNote[] => {
    const loja = home.storedSnapshot()?.workspaces[0] as { notes?: StoredNote[] } | undefined;
    return loja?.notes ?? [];
  };
  const stored = (id: string) => storedNotes().find((note) => note.id === id);
  const noteNode = (page: Page, id: string) => page.locator(`.workspace-canvas:not([hidden]) .react-flow__node[data-id="note:${id}"]`);
  const title = (page: Page, id: string) => noteNode(page, id).getByLabel('Título da nota', { exact: true });
  const body = (page: Page, id: string) => noteNode(page, id).getByLabel('Texto da nota', { exact: true });
  const shown = (id: string) => Promise.all(pages.map(async (page) => [await title(page, id).inputValue(), await body(page, id).inputValue()]));
  // Typed key by key after what the field holds, or over all of it.
  const typeAfter = async (field: Locator, text: string) => {
    await field.focus();
    await field.press('End');
    await field.pressSequentially(text, { delay: TYPING_DELAY_MS });
  };
  const typeOver = async (field: Locator, text: string) => {
    await field.focus();
    await field.press('Control+A');
    await field.pressSequentially(text, { delay: TYPING_DELAY_MS });
  };

  // The page's connection drops and stays down until the returned call: the
  // page keeps what is typed meanwhile, and takes the store's state as it is back.
  async function dropped(page: Page): Promise<() => Promise<void>> {
    const held: Route[] = [];
    let holding = true;
    await page.route(/\/ws\?token=/, (route) => (holding ? held.push(route) : route.continue()));
    await dropConnection(page);
    await expect.poll(() => held.length).toBeGreaterThan(0);
    return async () => {
      holding = false;
      await Promise.all(held.map((route) => route.continue()));
      await page.unroute(/\/ws\?token=/);
    };
  }

  it('shows on every page what one typed into a note, and keeps two changes to different parts of it', async () => {
    const [a, b, c] = pages;
    await typeAfter(body(a, 'n-compras'), ' e leite');
    await expect.poll(() => shown('n-compras')).toEqual(Array(3).fill(['Compras', 'pão e leite']));
    expect(stored('n-compras')?.body).toBe('pão e leite');

    // At the same moment: the title on one page, the text on another.
    await Promise.all([typeAfter(title(b, 'n-compras'), ' da semana'), typeAfter(body(c, 'n-compras'), ' e café')]);
    await expect.poll(() => shown('n-compras')).toEqual(Array(3).fill(['Compras da semana', 'pão e leite e café']));
    await expect.poll(() => stored('n-compras')).toMatchObject({ title: 'Compras da semana', body: 'pão e leite e café' });
  });

  it('keeps the change another page saved over a text one held while away, and tells the page that held it', async () => {
    const [a, b] = pages;
    const back = await dropped(b);
    await typeOver(body(b, 'n-compras'), 'pão, leite e café (de B)');
    await typeOver(body(a, 'n-compras'), 'pão, leite e café (de A)');
    await expect.poll(() => stored('n-compras')?.body).toBe('pão, leite e café (de A)');
    await back();
    await expect.poll(() => shown('n-compras')).toEqual(Array(3).fill(['Compras da semana', 'pão, leite e café (de A)']));
    await b
      .getByText('Outra página mudou o texto de “Compras da semana” depois de você; ficou a mudança feita lá.', { exact: true })
      .waitFor();
    expect(stored('n-compras')?.body).toBe('pão, leite e café (de A)');
    expect(await a.getByText('Outra página mudou', { exact: false }).count()).toBe(0);
  });

  // The page's connection goes through a relay that lets the next call of
  // the command it arms through to the program but never hands the page its
  // answer, until the returned call drops that connection.
  async function answerLost(page: Page): Promise<{ arm: (cmd: string) => void; drop: () => Promise<void> }> {
    let armed: string | undefined;
    let lost: { page: WebSocketRoute; id: number } | undefined;
    const calls = (message: string | Buffer) => (typeof message === 'string' && message.startsWith('{') ? JSON.parse(message) : {});
    await page.routeWebSocket(/\/ws\?token=/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((message) => {
        const call = calls(message);
        if (call.type === 'call' && call.cmd === armed) {
          armed = undefined;
          lost = { page: ws, id: call.id };
        }
        server.send(message);
      });
      server.onMessage((message) => {
        const reply = calls(message);
        if (lost?.page !== ws || reply.type !== 'reply' || reply.id !== lost.id) ws.send(message);
      });
    });
    // Its connection now is the relay's.
    await dropConnection(page);
    await expect.poll(() => page.locator('.statusbar .status-item').first().textContent()).toBe('Backend local conectado');
    return {
      arm: (cmd) => (armed = cmd),
      drop: async () => {
        await expect.poll(() => lost).toBeDefined();
        await lost!.page.close();
      },
    };
  }

  it('keeps what another page typed into a note whose adding reached the store though the page that added it never heard so', async () => {
    const [a, b, c] = pages;
    const relay = await answerLost(b);
    const before = new Set(storedNotes().map((note) => note.id));
    relay.arm('workspaces_save');
    await b.getByRole('button', { name: 'Plugins', exact: true }).click();
    await b.getByRole('menuitem', { name: '+ Nota', exact: true }).click();
    await expect.poll(() => storedNotes().filter((note) => !before.has(note.id))).toHaveLength(1);
    const id = storedNotes().find((note) => !before.has(note.id))!.id;

    await typeAfter(body(a, id), 'leite');
    await expect.poll(() => stored(id)?.body).toBe('leite');
    await relay.drop();
    for (const page of [a, b, c]) await expect.poll(() => body(page, id).inputValue()).toBe('leite');
    // B has taken the store's state: anything it saves now is made from it.
    await typeAfter(title(b, id), 'Mercado');
    await expect.poll(() => stored(id)).toMatchObject({ title: 'Mercado', body: 'leite' });
    expect(await b.getByText('Outra página mudou', { exact: false }).count()).toBe(0);
  });

  it('takes again, without a word, the change of another page it was loading when its connection dropped', async () => {
    const [a, b] = pages;
    const relay = await answerLost(a);
    const was = await body(a, 'n-compras').inputValue();
    relay.arm('workspaces_load');
    await typeAfter(body(b, 'n-compras'), ' e mel');
    await relay.drop();
    await expect.poll(() => body(a, 'n-compras').inputValue()).toBe(`${was} e mel`);
    expect(await a.locator('.toast-text').allTextContents()).toEqual([]);
  });

  it('shows a terminal running in another page as running there, and ended on every page once it ends', async () => {
    const [a, b, c] = pages;
    const ana = instanceCard(a, 'Ana');
    await openTerminal(ana);
    for (const page of [b, c]) {
      const there = instanceCard(page, 'Ana');
      await expect.poll(() => statusText(there)).toContain('em outra página');
      await there.getByText('Este terminal está aberto em outra página.', { exact: true }).waitFor();
      await there.getByRole('button', { name: 'Trazer para esta página', exact: true }).waitFor();
    }
    await typeLine(ana, 'exit');
    for (const page of pages) await expect.poll(() => statusText(instanceCard(page, 'Ana'))).toContain('encerrado');
  });

  it('closes a dialog on a workspace another page removed, saying so', async () => {
    const [a, b] = pages;
    await tab(b, 'Site').dblclick();
    const dialog = b.getByRole('dialog', { name: 'Renomear workspace', exact: true });
    await dialog.getByLabel('Nome do workspace').fill('Site novo');
    await deleteWorkspace(a, 'Site');
    await dialog.waitFor({ state: 'detached' });
    await b.getByText('Outra página removeu o workspace “Site”; o diálogo aberto nele foi fechado sem salvar.', { exact: true }).waitFor();
    expect(home.storedSnapshot()?.workspaces.map((workspace) => workspace.name)).toEqual(['Loja']);
  });

  it('loses no note and no title of three pages adding and retitling notes for a minute', async () => {
    const expected = new Map(storedNotes().map((note) => [note.id, note.title]));
    const drawn = (page: Page) =>
      page.$$eval('.workspace-canvas:not([hidden]) .react-flow__node-note', (nodes) =>
        nodes.map((node) => ({
          id: node.getAttribute('data-id')!.slice('note:'.length),
          title: node.querySelector<HTMLInputElement>('[aria-label="Título da nota"]')!.value,
          selected: node.classList.contains('selected'),
        })),
      );
    const work = async (page: Page, label: string) => {
      const own: string[] = [];
      for (let n = 1; Date.now() < end; n++) {
        const before = new Set((await drawn(page)).map((note) => note.id));
        await page.getByRole('button', { name: 'Plugins', exact: true }).click();
        await page.getByRole('menuitem', { name: '+ Nota', exact: true }).click();
        // The note this page added is the new one it selects.
        let id = '';
        await expect
          .poll(async () => {
            id = (await drawn(page)).find((note) => note.selected && !before.has(note.id))?.id ?? '';
            return id;
          })
          .not.toBe('');
        await typeOver(title(page, id), `${label}${n}`);
        expected.set(id, `${label}${n}`);
        own.push(id);
        // Now and then one of its notes gets a new title.
        if (n % 3 === 0) {
          const again = own[n % own.length];
          await typeAfter(title(page, again), '+');
          expected.set(again, `${expected.get(again)}+`);
        }
      }
    };
    const end = Date.now() + NOTES_FOR;
    await Promise.all(pages.map((page, i) => work(page, 'ABC'[i])));

    const titles = (notes: { id: string; title: string }[]) => Object.fromEntries(notes.map((note) => [note.id, note.title]));
    const want = Object.fromEntries(expected);
    await expect.poll(() => titles(storedNotes())).toEqual(want);
    for (const page of pages) await expect.poll(async () => titles(await drawn(page))).toEqual(want);
  });
});
