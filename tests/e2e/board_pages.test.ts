// The board on pages of one program that meet it at awkward moments: two
// pages at the very first start share one first workspace, and a card one
// makes shows on the other and stays through the other's first save; a card
// deleted while the program is stopped goes from every page as it answers
// again, and only the page that did not delete it is told; cards added while
// the program restarts wait in the page and reach the board once it is back.
import type { Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { Backend, DataHome, openPage, useKestrova } from './support/kestrova';
import { tabNames, TYPING_DELAY_MS } from './support/shell_page';

const CONNECTED = 'Backend local conectado';
const DISCONNECTED = 'Backend local desconectado — reconectando…';
const DELETED_ELSEWHERE = 'Outra página apagou o card';

interface StoredCard {
  title: string;
}

// The pages count a silent program as gone within seconds, and stay willing
// to hold edits far longer than any test here waits.
const BOUNDS = { beatAfterMs: 500, answerWithinMs: 5_000, lostAfterMs: 600_000 };

// One workspace whose board holds the card “Revisar login”.
function seed(home: DataHome): void {
  const loja = { id: 'w1', name: 'Loja', cwd: '', instructions: '', nodes: [], edges: [] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', theme: 'dark', workspaces: [loja] }));
  const user = { agent: '', name: '' };
  const card = { id: 'k1', title: 'Revisar login', description: 'Tela nova', priority: 'medium', column: 'todo', assignee: '', author: user, created: 0, task: '', comments: [], history: [] };
  const columns = [
    { id: 'todo', name: 'A fazer', final: false },
    { id: 'done', name: 'Feito', final: true },
  ];
  home.writeAppFile('boards.json', JSON.stringify({ version: 1, boards: { w1: { columns, cards: [card] } } }));
}

const storedBoards = (home: DataHome): Record<string, { cards: StoredCard[] }> => {
  try {
    return JSON.parse(home.readAppFile('boards.json')).boards;
  } catch {
    return {};
  }
};

function pagesOf(home: DataHome) {
  const kestrova = useKestrova(home);
  const problems: string[][] = [];
  // Each in a context of its own, as pages of two browsers are.
  const open = async (): Promise<Page> => {
    const opened = await openPage(kestrova.browser, kestrova.backend.url, { bounds: BOUNDS, programAway: true });
    problems.push(opened.problems);
    await opened.page.locator('.app').waitFor();
    return opened.page;
  };
  afterEach(() => expect(problems.flat()).toEqual([]));
  return { kestrova, open };
}

const board = (page: Page) => page.getByRole('region', { name: 'Quadro', exact: true });
const openBoard = (page: Page) => page.getByRole('button', { name: 'Quadro', exact: true }).click();
const column = (page: Page, name: string) => board(page).locator('section.board-column', { has: page.getByRole('heading', { name, exact: true }) });
const cardTitles = (page: Page, name: string) => column(page, name).locator('.board-card-title').allTextContents();
const modal = (page: Page) => page.getByRole('dialog', { name: 'Card do quadro', exact: true });
const status = (page: Page) => page.locator('.statusbar .status-item').first().textContent();
const toasts = (page: Page) => page.locator('.toast-text').allTextContents();

// Typed key by key, then Enter.
async function addCard(field: Locator, title: string): Promise<void> {
  await field.pressSequentially(title, { delay: TYPING_DELAY_MS });
  await field.press('Enter');
}

describe('two pages at the first start', () => {
  const home = new DataHome();
  const { open } = pagesOf(home);

  it('share one first workspace: a card made on one shows on the other and stays through the other’s first save and a reload', async () => {
    const a = await open();
    const b = await open();
    for (const page of [a, b]) expect(await tabNames(page)).toEqual(['Kestrova']);
    await openBoard(a);
    await column(a, 'A fazer').getByRole('button', { name: 'Novo card', exact: true }).click();
    await addCard(column(a, 'A fazer').getByRole('textbox', { name: 'Título do card', exact: true }), 'Primeiro card');
    await openBoard(b);
    await expect.poll(() => cardTitles(b, 'A fazer')).toEqual(['Primeiro card']);

    // B's first change of the workspaces, back on its canvas.
    await openBoard(b);
    await board(b).waitFor({ state: 'detached' });
    await b.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    const catalogue = b.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
    await catalogue.getByRole('button', { name: 'Ativar Notas neste workspace', exact: true }).click();
    await b.keyboard.press('Escape');
    const stored = () => home.storedSnapshot()?.workspaces as { id: string; notes?: unknown[] }[] | undefined;
    await expect.poll(() => stored()?.map((workspace) => workspace.notes !== undefined)).toEqual([true]);

    await a.reload();
    await a.locator('.app').waitFor();
    expect(await tabNames(a)).toEqual(['Kestrova']);
    await openBoard(a);
    await expect.poll(() => cardTitles(a, 'A fazer')).toEqual(['Primeiro card']);
    const first = stored()![0];
    const withCards = Object.entries(storedBoards(home)).filter(([, stored]) => stored.cards.length > 0);
    expect(withCards.map(([id, stored]) => [id, stored.cards.map((card) => card.title)])).toEqual([[first.id, ['Primeiro card']]]);
  });
});

describe('a board card deleted while the program is stopped', () => {
  const home = new DataHome();
  seed(home);
  const { kestrova, open } = pagesOf(home);

  it('goes from every page as the program answers again; only the page that typed in its dialog is told another page deleted it', async () => {
    const a = await open();
    const b = await open();
    for (const page of [a, b]) {
      await openBoard(page);
      await column(page, 'A fazer').getByRole('button', { name: 'Revisar login', exact: true }).click();
      await modal(page).waitFor();
    }
    await modal(a).getByRole('button', { name: 'Apagar card', exact: true }).click();
    kestrova.backend.pause(true);
    // Asked at once: the delete goes out on the socket that still looks open
    // and reaches the program only as it goes on.
    await modal(a).getByRole('button', { name: 'Apagar card', exact: true }).click();
    const description = modal(b).getByRole('textbox', { name: 'Descrição', exact: true });
    await description.focus();
    await description.press('End');
    await description.pressSequentially(' e cadastro', { delay: TYPING_DELAY_MS });
    for (const page of [a, b]) await expect.poll(() => status(page)).toBe(DISCONNECTED);
    kestrova.backend.pause(false);

    for (const page of [a, b]) {
      await expect.poll(() => status(page)).toBe(CONNECTED);
      await modal(page).waitFor({ state: 'detached' });
      expect(await cardTitles(page, 'A fazer')).toEqual([]);
    }
    expect(storedBoards(home).w1.cards).toEqual([]);
    expect((await toasts(a)).filter((text) => text.startsWith(DELETED_ELSEWHERE))).toEqual([]);
    expect((await toasts(b)).filter((text) => text.startsWith(DELETED_ELSEWHERE))).toEqual([
      'Outra página apagou o card “Revisar login” do quadro; o diálogo aberto nele foi fechado sem salvar.',
    ]);
  });
});

describe('board cards added while the program restarts', () => {
  const home = new DataHome();
  seed(home);
  const { kestrova, open } = pagesOf(home);

  it('wait in the page and reach the board, in the order made, once it is back', async () => {
    const page = await open();
    await openBoard(page);
    await column(page, 'A fazer').getByRole('button', { name: 'Novo card', exact: true }).click();
    const field = column(page, 'A fazer').getByRole('textbox', { name: 'Título do card', exact: true });
    const address = kestrova.backend.url;
    await kestrova.backend.stop();
    await expect.poll(() => status(page)).toBe(DISCONNECTED);
    for (const title of ['Medir a fila', 'Trocar o cache']) {
      await addCard(field, title);
      await expect.poll(() => field.inputValue()).toBe('');
    }
    await page.getByText('Sem conexão com o Kestrova: suas mudanças ficam nesta página e são salvas quando a conexão voltar.', { exact: true }).waitFor();

    kestrova.backend = await Backend.start(home);
    expect(kestrova.backend.url).toBe(address);
    await expect.poll(() => status(page)).toBe(CONNECTED);
    await expect.poll(() => cardTitles(page, 'A fazer')).toEqual(['Revisar login', 'Medir a fila', 'Trocar o cache']);
    expect(storedBoards(home).w1.cards.map((card) => card.title)).toEqual(['Revisar login', 'Medir a fila', 'Trocar o cache']);
  });
});
