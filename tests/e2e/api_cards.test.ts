// An API card against the real back end and a loopback stand-in of the
// user's API, with the system keyring: a request written with the page's
// method picker, sent with the card's bearer token and saved, the call in the card's history, and the token kept in the
// keyring only, back after a reload.
import { spawn, type ChildProcess } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { chooseOption } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const TOKEN = 'tok-e2e-4d7b1';
const STANDIN = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/api-standin.mjs');

// Whether some file below the folder holds the text.
function anyFileHolds(folder: string, text: string): boolean {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    const info = statSync(path);
    if (info.isDirectory() ? anyFileHolds(path, text) : info.isFile() && readFileSync(path).includes(text)) return true;
  }
  return false;
}

interface StoredApi {
  auth: { token: string };
  requests: { name: string; path: string }[];
}

describe('an API card', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home, [], { keyring: true });
  let standin: ChildProcess;
  let apiUrl: string;
  let page: Page;
  let problems: string[];

  const card = () => page.locator('.workspace-canvas:not([hidden]) .api-card');
  const panel = () => page.getByRole('complementary', { name: 'API', exact: true });
  const storedApi = () => (home.storedSnapshot()?.workspaces[0] as { apis?: StoredApi[] } | undefined)?.apis?.[0];

  beforeAll(async () => {
    standin = spawn('node', [STANDIN, '127.0.0.1'], { stdio: ['pipe', 'pipe', 'inherit'] });
    apiUrl = (await createInterface({ input: standin.stdout! })[Symbol.asyncIterator]().next()).value as string;
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => standin.stdin?.end());
  afterEach(() => expect(problems).toEqual([]));

  it('sends a request with the card authentication, saves it and shows the call', async () => {
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    await page.getByRole('button', { name: 'Ativar API neste workspace', exact: true }).click();
    await panel().waitFor();
    await panel().getByLabel('URL base').fill(apiUrl);
    await panel().getByLabel('URL base').press('Enter');
    await chooseOption(panel(), 'Autenticação da API', 'Bearer token');
    await panel().getByLabel('Token').fill(TOKEN);
    // The new card moves out from under the panel that opened with it.
    await vi.waitFor(async () => {
      const send = (await card().getByRole('button', { name: 'Enviar', exact: true }).boundingBox())!;
      const side = (await panel().boundingBox())!;
      expect(send.x + send.width).toBeLessThanOrEqual(side.x);
    });

    // Nothing saved and nothing written: nothing to delete.
    expect(await card().getByRole('button', { name: 'Excluir requisição salva', exact: true }).isDisabled()).toBe(true);
    // The method is the page's own picker.
    await chooseOption(card(), 'Método', 'POST');
    await card().getByLabel('Corpo da requisição').waitFor();
    await chooseOption(card(), 'Método', 'GET');
    await card().getByText('GET não envia corpo.').waitFor();

    await card().getByLabel('Caminho').fill('/echo');
    await card().getByRole('button', { name: 'Enviar', exact: true }).click();
    await card().locator('.api-status.ok').waitFor();
    expect(await card().locator('.api-body').textContent()).toContain(`Bearer ${TOKEN}`);

    await card().getByLabel('Nome da requisição').fill('Eco');
    await card().getByRole('button', { name: 'Salvar como nova', exact: true }).click();
    await card().getByRole('navigation', { name: 'Requisições salvas', exact: true }).getByText('Eco').waitFor();

    await card().getByRole('button', { name: 'Histórico de chamadas', exact: true }).click();
    await card().getByText('1 chamada nesta sessão do Kestrova').waitFor();
    expect(await card().locator('.api-history-entry').textContent()).toContain('/echo');
  });

  it('keeps the token in the keyring only, and back after a reload', async () => {
    await vi.waitFor(() => expect(storedApi()).toMatchObject({ auth: { token: '' }, requests: [{ name: 'Eco', path: '/echo' }] }));
    expect(anyFileHolds(home.root, TOKEN)).toBe(false);
    expect(await page.evaluate((token) => Object.values(localStorage).some((value) => value.includes(token)), TOKEN)).toBe(false);

    await page.reload();
    await card().locator('.api-card-header').click();
    await panel().waitFor();
    expect(await panel().getByLabel('Token').inputValue()).toBe(TOKEN);
  });
});
