// The board screen against the real back end, with the test adapter standing
// in for the agent tool: columns and cards edited and dragged and kept across
// a reload; comments; deleting a column with cards; an agent given the board
// tools; a card sent to that agent while its session is closed, which opens,
// takes the task, moves the card live and makes a card of its own; a card
// found by the global search.
import { symlinkSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { chooseOption, createAgentInstance, programWithTestAdapter } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText } from './support/shell_page';

const ANSWER = 'Índices criados.';
const AGENT_CARD = 'Índice de pedidos';

const PLAN = {
  echo: false,
  tasks: [
    {
      match: 'TAREFA DO QUADRO: Criar índices',
      actions: [
        { mcpCall: { server: 'kestrova-quadro', tool: 'quadro_criar', arguments: { titulo: AGENT_CARD } } },
        { emit: { type: 'result', payload: { error: false, text: ANSWER, errors: [] } } },
      ],
    },
  ],
};

describe('the board screen', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  // The board's real tool server beside the test adapter.
  symlinkSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts/card-mcp.mjs'), join(home.root, 'bin', 'scripts', 'card-mcp.mjs'));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(PLAN));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const board = () => page.getByRole('region', { name: 'Quadro', exact: true });
  const column = (name: string) => board().locator('section.board-column', { has: page.getByRole('heading', { name, exact: true }) });
  const columnNames = () => board().locator('.board-column-name').allTextContents();
  const cardTitles = (name: string) => column(name).locator('.board-card-title').allTextContents();
  const card = (title: string) => board().getByRole('button', { name: title, exact: true });
  const modal = () => page.getByRole('dialog', { name: 'Card do quadro', exact: true });
  const openBoard = () => page.getByRole('button', { name: 'Quadro', exact: true }).click();

  async function addCards(name: string, titles: string[]): Promise<void> {
    await column(name).getByRole('button', { name: 'Novo card', exact: true }).click();
    const field = column(name).getByRole('textbox', { name: 'Título do card', exact: true });
    for (const title of titles) {
      await field.fill(title);
      await field.press('Enter');
      await column(name).getByRole('button', { name: title, exact: true }).waitFor();
    }
    await field.press('Escape');
  }

  // A drop at `part` of the target's height (a card) or width (a column).
  async function drag(source: Locator, target: Locator, part: { x?: number; y?: number }): Promise<void> {
    const box = (await target.boundingBox())!;
    await source.dragTo(target, { targetPosition: { x: box.width * (part.x ?? 0.5), y: box.height * (part.y ?? 0.5) } });
  }

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    // Wide enough for six columns side by side: a drag that scrolled the
    // board on its way would start from another column.
    await page.setViewportSize({ width: 1920, height: 900 });
    await page.locator('.app').waitFor();
    await createAgentInstance(page, 'Ana');
    await openBoard();
    await column('A fazer').waitFor();
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  it('edits and drags columns and cards, and keeps them across a reload', async () => {
    expect(await columnNames()).toEqual(['A fazer', 'Em andamento', 'Revisão', 'Teste', 'Feito']);
    await addCards('A fazer', ['Revisar login', 'Criar índices']);
    // "Criar índices" to the top of its column, then "Revisar login" to the end of "Teste".
    await drag(card('Criar índices'), card('Revisar login'), { y: 0.25 });
    await vi.waitFor(async () => expect(await cardTitles('A fazer')).toEqual(['Criar índices', 'Revisar login']));
    // On its way the column it would land in is lit.
    await card('Revisar login').hover();
    await page.mouse.down();
    const into = (await column('Teste').locator('.board-cards').boundingBox())!;
    let nudge = 0;
    // A dragged pointer reports where it is as it moves, as a hand would.
    await expect
      .poll(async () => {
        await page.mouse.move(into.x + into.width / 2 + (nudge ^= 1), into.y + into.height / 2, { steps: 2 });
        return column('Teste').getAttribute('class');
      })
      .toContain('card-drop');
    await page.mouse.up();
    await vi.waitFor(async () => expect(await cardTitles('Teste')).toEqual(['Revisar login']));

    await column('Teste').getByRole('heading', { name: 'Teste', exact: true }).dblclick();
    // The heading gives way to the field.
    await board().getByRole('textbox', { name: 'Nome da coluna', exact: true }).fill('QA');
    await page.keyboard.press('Enter');
    await column('QA').waitFor();

    await board().getByRole('button', { name: 'Nova coluna', exact: true }).click();
    await board().getByRole('textbox', { name: 'Nome da nova coluna', exact: true }).fill('Bloqueado');
    await page.keyboard.press('Enter');
    await vi.waitFor(async () => expect(await columnNames()).toEqual(['A fazer', 'Em andamento', 'Revisão', 'QA', 'Bloqueado', 'Feito']));

    // "QA" by its header into the left half of "A fazer".
    await drag(column('QA').locator('.board-column-header'), column('A fazer'), { x: 0.2 });
    await vi.waitFor(async () => expect(await columnNames()).toEqual(['QA', 'A fazer', 'Em andamento', 'Revisão', 'Bloqueado', 'Feito']));

    await page.reload();
    await openBoard();
    await vi.waitFor(async () => expect(await columnNames()).toEqual(['QA', 'A fazer', 'Em andamento', 'Revisão', 'Bloqueado', 'Feito']));
    expect(await cardTitles('QA')).toEqual(['Revisar login']);
    expect(await cardTitles('A fazer')).toEqual(['Criar índices']);
  });

  it('comments on a card in Markdown', async () => {
    await card('Criar índices').click();
    await modal().getByText('Nenhum comentário ainda.').waitFor();
    const field = modal().getByRole('textbox', { name: 'Escreva um comentário', exact: true });
    await field.fill('Use **btree** em clientes');
    await field.press('Control+Enter');
    await modal().locator('.board-comment strong', { hasText: 'btree' }).waitFor();
    expect(await field.inputValue()).toBe('');
    await modal().getByRole('button', { name: 'Fechar', exact: true }).click();
    expect(await card('Criar índices').locator('.board-comments').textContent()).toBe('1');
  });

  it('asks where the cards of a deleted column go', async () => {
    await column('QA').getByRole('button', { name: 'Apagar coluna', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Apagar a coluna?', exact: true });
    await dialog.getByText('Ela tem 1 card(s). Escolha para qual coluna eles vão.').waitFor();
    await chooseOption(dialog, 'Coluna de destino', 'Bloqueado');
    await dialog.getByRole('button', { name: 'Apagar e mover cards', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await vi.waitFor(async () => expect(await columnNames()).toEqual(['A fazer', 'Em andamento', 'Revisão', 'Bloqueado', 'Feito']));
    expect(await cardTitles('Bloqueado')).toEqual(['Revisar login']);
  });

  it('gives an agent the board tools from the access menu', async () => {
    const access = board().getByRole('button', { name: /Acesso dos agentes/ });
    await access.click();
    const menu = board().getByRole('group', { name: 'Acesso ao quadro', exact: true });
    await menu.getByText('0 de 1 com acesso').waitFor();
    await menu.getByRole('switch', { name: 'Acesso de Ana', exact: true }).check();
    await menu.getByText('1 de 1 com acesso').waitFor();
    await menu.getByRole('checkbox', { name: 'Registrar tarefas no quadro', exact: true }).waitFor();
    await page.mouse.click(5, 895);
    await menu.waitFor({ state: 'detached' });
    expect(await access.textContent()).toContain('1');
  });

  it('sends a card to an agent whose session is closed: the session opens, the card follows the task and the agent’s own card appears', async () => {
    await card('Criar índices').click();
    await modal().getByRole('button', { name: 'Enviar', exact: true }).click();
    await vi.waitFor(async () => expect(await toastText(page)).toBe('Card enviado para Ana.'), { timeout: 30_000 });
    // Taken up, then done: a column further, with the agent's answer as its comment.
    await vi.waitFor(async () => expect(await cardTitles('Revisão')).toEqual(['Criar índices']), { timeout: 30_000 });
    await modal().getByText(ANSWER).waitFor();
    expect(await modal().locator('.board-history li').allInnerTexts()).toEqual([
      expect.stringMatching(/^Ana moveu de Em andamento para Revisão/),
      expect.stringMatching(/^Você moveu de A fazer para Em andamento/),
    ]);
    await page.keyboard.press('Escape');
    await modal().waitFor({ state: 'detached' });
    // Made by the agent's board tool during the task, shown as it came.
    await card(AGENT_CARD).getByRole('img', { name: 'Criado por Ana', exact: true }).waitFor();
    expect(await cardTitles('A fazer')).toEqual([AGENT_CARD]);
  });

  it('finds a new card by the global search, typed without accents, and opens the board on it', async () => {
    await addCards('Em andamento', ['Migração de preços']);
    await openBoard();
    await board().waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Busca global', exact: true }).click();
    const search = page.getByRole('dialog', { name: 'Busca global', exact: true });
    await search.getByRole('combobox', { name: 'Buscar', exact: true }).fill('migracao precos');
    const hit = search.getByRole('group', { name: 'Cards do quadro', exact: true }).getByRole('option', { name: /Migração de preços/ });
    expect(await hit.textContent()).toContain('Em andamento');
    await page.keyboard.press('Enter');
    await search.waitFor({ state: 'detached' });
    expect(await modal().getByRole('textbox', { name: 'Título', exact: true }).inputValue()).toBe('Migração de preços');
    await page.keyboard.press('Escape');
    await modal().waitFor({ state: 'detached' });
    expect(await cardTitles('Em andamento')).toEqual(['Migração de preços']);
  });
});
