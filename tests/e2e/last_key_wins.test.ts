// Pages of one program typing key by key into the same fields, as people do:
// a field focused on three pages takes each word another page appends, so
// that no word is lost; where two pages type into one value at once, the
// edit whose last key came later stays, whichever began first, and only the
// page whose text gave way is told, once, in a line that is true; the board
// card's dialog promises nothing while the user types, and keeps to the same
// rule.
import type { Browser, Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { DataHome, TOUR_SEEN_KEY, useKestrova } from './support/kestrova';

const TOLD = 'Outra página mudou';

interface StoredApi {
  name: string;
}

function seed(home: DataHome): void {
  const api = {
    id: 'a1',
    position: { x: 80, y: 120 },
    size: { width: 640, height: 500 },
    links: [],
    name: 'Pedidos',
    baseUrl: '',
    description: '',
    headers: [{ key: 'X-Debug', value: '1', enabled: true }, { key: 'X-Tenant', value: 'loja', enabled: true }],
    auth: { kind: 'bearer', token: 'tok', user: '', password: '', header: '' },
    write: false,
    production: false,
    requests: [],
  };
  const workspace = { id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [], apis: [api] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
}

// Every line the page's notices showed, as often as it was shown, however
// short its stay (a toast shown again counts up: ×2), and what a dialog's
// field said beside it.
async function recordNotices(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const seen = window as unknown as { notices: () => string[] };
    const shown = new Map<Element, { text: string; count: number }>();
    new MutationObserver(() => {
      for (const element of Array.from(document.querySelectorAll('.toast, [role="dialog"] small[role="status"]'))) {
        const text = element.querySelector('.toast-text')?.textContent ?? element.textContent ?? '';
        const count = Number(element.querySelector('.notice-count')?.textContent?.slice(1) ?? 1);
        const was = shown.get(element);
        shown.set(element, { text, count: Math.max(count, was?.count ?? 0) });
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
    seen.notices = () => [...shown.values()].flatMap(({ text, count }) => Array.from({ length: count }, () => text));
  });
}
const notices = (page: Page) => page.evaluate(() => (window as unknown as { notices: () => string[] }).notices());
const told = async (page: Page) => (await notices(page)).filter((text) => text.startsWith(TOLD) || text.includes('mudou em outro lugar'));

function pagesOf(home: DataHome) {
  const kestrova = useKestrova(home);
  const problems: string[][] = [];
  afterEach(() => expect(problems.flat()).toEqual([]));
  const open = async (browser: Browser = kestrova.browser): Promise<Page> => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const seen: string[] = [];
    problems.push(seen);
    page.on('console', (message) => message.type() === 'error' && seen.push(message.text()));
    page.on('pageerror', (error) => seen.push(error.message));
    await page.addInitScript((key) => localStorage.setItem(key, '1'), TOUR_SEEN_KEY);
    await recordNotices(page);
    await page.goto(kestrova.backend.url);
    return page;
  };
  return { kestrova, open };
}

// Key by key after what the field holds, `delay` ms apart.
async function append(field: Locator, text: string, delay: number): Promise<void> {
  await field.press('End');
  await field.pressSequentially(text, { delay });
}

describe('the API card panel on three pages', () => {
  const home = new DataHome();
  seed(home);
  const { open } = pagesOf(home);
  const storedApi = () => (home.storedSnapshot()?.workspaces[0] as { apis?: StoredApi[] } | undefined)?.apis?.[0];
  const panel = (page: Page) => page.getByRole('complementary', { name: 'API', exact: true });
  const openPanel = async () => {
    const page = await open();
    await page.locator('.workspace-canvas:not([hidden]) .api-card-header').click();
    await panel(page).waitFor();
    return page;
  };
  const name = (page: Page) => panel(page).getByPlaceholder('pedidos, backend…');

  it('keeps every word three pages append in turn to the name, each page staying in the field', async () => {
    const pages = [await openPanel(), await openPanel(), await openPanel()];
    for (const page of pages) await name(page).click();
    let expected = 'Pedidos';
    for (const round of [2, 3]) {
      for (const [index, page] of pages.entries()) {
        // The page still in the field shows what the others appended, as it comes.
        await expect.poll(() => name(page).inputValue()).toBe(expected);
        const word = ` ${round}${'ABC'[index]}`;
        await append(name(page), word, 60);
        expected += word;
        await expect.poll(() => storedApi()?.name).toBe(expected);
        // One after the other, never at once.
        await page.waitForTimeout(3_500);
      }
    }
    for (const page of pages) {
      await expect.poll(() => name(page).inputValue()).toBe('Pedidos 2A 2B 2C 3A 3B 3C');
      expect(await name(page).evaluate((field) => field === document.activeElement)).toBe(true);
      expect(await told(page)).toEqual([]);
    }
  });

  // A types "-A1A1" from 0 s to 0.8 s, B "-B1" from 0.4 s to 0.6 s: A's last
  // key is the later one, though B began after A.
  it.each([
    { what: 'a header value', field: (page: Page) => panel(page).getByLabel('Valor do header 2', { exact: true }), named: () => 'o valor de “X-Tenant”', from: 'loja' },
    // (The workspaces file keeps no secret: the pages show what is stored.)
    { what: 'the Bearer token', field: (page: Page) => panel(page).getByLabel('Token', { exact: true }), named: () => `o token de “${storedApi()!.name}”`, from: 'tok' },
  ])('two pages typing $what at once: the edit whose last key came later stays, and only the other page is told', async ({ field, named, from }) => {
    const a = await openPanel();
    const b = await openPanel();
    await field(a).click();
    await field(b).click();
    await Promise.all([append(field(a), '-A1A1', 200), b.waitForTimeout(400).then(() => append(field(b), '-B1', 100))]);
    await field(a).press('Tab');
    await field(b).press('Tab');

    const kept = `${from}-A1A1`;
    for (const page of [a, b]) await expect.poll(() => field(page).inputValue()).toBe(kept);
    // A page opened now shows what is stored.
    const c = await openPanel();
    await expect.poll(() => field(c).inputValue()).toBe(kept);
    await expect.poll(() => told(b)).toEqual([`${TOLD} ${named()} depois de você; ficou a mudança feita lá.`]);
    // Nothing more comes: B is told once, A never.
    await a.waitForTimeout(3_000);
    expect(await told(b)).toHaveLength(1);
    expect(await told(a)).toEqual([]);
  });
});

describe('the board card dialog on two pages', () => {
  const home = new DataHome();
  const workspace = { id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [workspace] }));
  const { open } = pagesOf(home);

  const board = (page: Page) => page.getByRole('region', { name: 'Quadro', exact: true });
  const modal = (page: Page) => page.getByRole('dialog', { name: 'Card do quadro', exact: true });
  const description = (page: Page) => modal(page).getByPlaceholder('Detalhes, critérios de aceite, arquivos…');
  const storedDescription = () => {
    try {
      const file = JSON.parse(home.readAppFile('boards.json')) as { boards: Record<string, { cards: { title: string; description: string }[] }> };
      return Object.values(file.boards)[0]?.cards.find((card) => card.title === 'Migrar')?.description;
    } catch {
      return undefined;
    }
  };
  const openBoard = async () => {
    const page = await open();
    await page.getByRole('button', { name: 'Quadro', exact: true }).click();
    await board(page).waitFor();
    return page;
  };
  const openCard = async (page: Page) => {
    await board(page).getByRole('button', { name: 'Migrar', exact: true }).click();
    await modal(page).waitFor();
  };

  it('promises nothing while both type; the later last key stays, the other page is told once after the fact, and each page shows it', async () => {
    const a = await openBoard();
    const todo = board(a).locator('section.board-column', { has: a.getByRole('heading', { name: 'A fazer', exact: true }) });
    await todo.getByRole('button', { name: 'Novo card', exact: true }).click();
    await todo.getByRole('textbox', { name: 'Título do card', exact: true }).fill('Migrar');
    await todo.getByRole('textbox', { name: 'Título do card', exact: true }).press('Enter');
    await todo.getByRole('button', { name: 'Migrar', exact: true }).waitFor();
    await todo.getByRole('textbox', { name: 'Título do card', exact: true }).press('Escape');
    const b = await openBoard();
    await openCard(a);
    await openCard(b);
    await description(a).click();
    await description(b).click();

    // Both type at once; B's last key comes well after A's.
    await Promise.all([description(a).pressSequentially('Criar os índices', { delay: 60 }), b.waitForTimeout(500).then(() => description(b).pressSequentially('Outra coisa de B', { delay: 90 }))]);
    await expect.poll(storedDescription).toBe('Outra coisa de B');
    for (const page of [a, b]) await expect.poll(() => description(page).inputValue()).toBe('Outra coisa de B');
    await expect.poll(() => told(a)).toEqual([`${TOLD} a descrição de “Migrar” depois de você; ficou a mudança feita lá.`]);

    // Leaving the field changes nothing more, and nobody is told more.
    await description(a).press('Tab');
    await description(b).press('Tab');
    await a.waitForTimeout(2_000);
    expect(storedDescription()).toBe('Outra coisa de B');
    for (const page of [a, b]) expect(await description(page).inputValue()).toBe('Outra coisa de B');
    expect(await told(a)).toHaveLength(1);
    expect(await told(b)).toEqual([]);

    // Then one after the other: each takes the other's words, nobody is told.
    await append(description(a), ' e índices', 60);
    await expect.poll(() => description(b).inputValue()).toBe('Outra coisa de B e índices');
    await append(description(b), ' de pedidos', 60);
    await expect.poll(() => description(a).inputValue()).toBe('Outra coisa de B e índices de pedidos');
    await expect.poll(storedDescription).toBe('Outra coisa de B e índices de pedidos');
    expect(await told(a)).toHaveLength(1);
    expect(await told(b)).toEqual([]);
  });
});
