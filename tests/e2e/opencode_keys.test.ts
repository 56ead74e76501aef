// OpenCode keys from the instance dialog against the real back end with a
// throwaway keyring and the pinned OpenCode, offline: the catalogue then lists
// the keyed provider's models, and a session's model API sees the saved key.
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startResponsesStandin } from '../scripts/fixtures/responses-standin.mjs';
import { OPENCODE, OPENCODE_MODEL, opencodeEnv } from '../scripts/fixtures/tool-env.mjs';
import { entries, openAgentSession, sendTask } from './support/agent_page';
import { instanceCard, newInstanceButton } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

// `opencode models` answers in seconds, far more on a loaded machine.
const CATALOGUE = 150_000;
// Each test reads the catalogue several times.
const TEST_BOUND = 8 * CATALOGUE;
const GROQ_KEY = 'gsk-e2e-chave-groq';
const OPENAI_KEY = 'sk-e2e-chave-openai';

// Every file below `dir` whose bytes hold `secret`.
function filesHolding(dir: string, secret: string): string[] {
  return readdirSync(dir, { recursive: true, encoding: 'utf8' })
    .map((name) => join(dir, name))
    .filter((path) => statSync(path, { throwIfNoEntry: false })?.isFile() && readFileSync(path).includes(secret));
}

describe('OpenCode keys', () => {
  const home = new DataHome();
  const work = join(home.root, 'work');
  let api: Awaited<ReturnType<typeof startResponsesStandin>>;

  beforeAll(async () => {
    if (!existsSync(OPENCODE)) throw new Error(`Falta o opencode em ${OPENCODE}: rode "npm ci" em scripts/.`);
    mkdirSync(work, { recursive: true });
    api = await startResponsesStandin([{ text: 'Feito com a key.' }]);
    const toolHome = { root: home.root, home: home.root, env: { PATH: `${dirname(OPENCODE)}${delimiter}${process.env.PATH}` } };
    Object.assign(home.extraEnv, opencodeEnv(toolHome, api.url));
  });
  const kestrova = useKestrova(home, [], { keyring: true });
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => api?.close());
  afterEach(() => expect(problems).toEqual([]));

  const keysOf = (dialog: Locator) => dialog.getByRole('region', { name: 'Keys de API do OpenCode', exact: true });
  const listedKeys = (dialog: Locator) => keysOf(dialog).locator('.opencode-key-list strong').allTextContents();
  // The model picker's options once the catalogue has loaded.
  async function catalogueModels(dialog: Locator): Promise<string[]> {
    await dialog.getByText('Carregando provedores e modelos do OpenCode…').waitFor({ state: 'detached', timeout: CATALOGUE });
    const field = dialog.getByRole('combobox', { name: 'Modelo da instância', exact: true });
    const picker = dialog.locator('.model-picker', { has: page.getByRole('combobox', { name: 'Modelo da instância', exact: true }) });
    await picker.getByRole('button', { name: 'Mostrar modelos', exact: true }).click();
    const options = await dialog.getByRole('listbox', { name: 'Modelos disponíveis', exact: true }).getByRole('option').allTextContents();
    await field.press('Escape');
    return options;
  }
  async function saveKey(dialog: Locator, provider: string, key: string): Promise<void> {
    await keysOf(dialog).getByRole('combobox', { name: 'Provedor', exact: true }).fill(provider);
    await keysOf(dialog).getByRole('combobox', { name: 'Provedor', exact: true }).press('Escape');
    await keysOf(dialog).getByLabel('Key de API').fill(key);
    await keysOf(dialog).getByLabel('Key de API').press('Enter');
    await keysOf(dialog).locator('.opencode-key-list code', { hasText: new RegExp(`^${provider}$`) }).waitFor();
  }

  it('saves keys only in the keyring, lists the keyed models, and a session sends the saved key', async () => {
    await page.getByRole('button', { name: 'Criar primeira instância', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Nova instância', exact: true });
    await dialog.getByRole('radiogroup', { name: 'Ferramenta', exact: true }).getByRole('radio', { name: 'OpenCode', exact: true }).click();
    await keysOf(dialog).getByText('Nenhuma key salva ainda.').waitFor();
    expect((await catalogueModels(dialog)).some((model) => model.includes('groq/'))).toBe(false);

    await saveKey(dialog, 'groq', GROQ_KEY);
    await expect.poll(() => catalogueModels(dialog), { timeout: CATALOGUE }).toEqual(expect.arrayContaining([expect.stringContaining('groq/')]));
    await saveKey(dialog, 'openai', OPENAI_KEY);
    expect(await listedKeys(dialog)).toEqual(['groq', 'openai']);

    await dialog.getByLabel('Nome').fill('Oto');
    await dialog.getByLabel('Pasta', { exact: true }).fill(work);
    await dialog.getByRole('combobox', { name: 'Modelo da instância', exact: true }).fill(OPENCODE_MODEL);
    await dialog.getByRole('combobox', { name: 'Modelo da instância', exact: true }).press('Escape');
    await dialog.getByRole('button', { name: 'Criar terminal', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    const card = instanceCard(page, 'Oto');
    await openAgentSession(card);
    await sendTask(card, 'Oto', 'Diga olá');
    await entries(card, 'Resposta').getByText('Feito com a key.').waitFor({ timeout: CATALOGUE });
    expect(api.authorizations).toContain(`Bearer ${OPENAI_KEY}`);

    for (const key of [GROQ_KEY, OPENAI_KEY]) {
      // The keyring's own file keeps them encrypted.
      expect(filesHolding(home.root, key)).toEqual([]);
    }
  }, TEST_BOUND);

  it('removing a key takes its models out of the catalogue', async () => {
    await newInstanceButton(page).click();
    const dialog = page.getByRole('dialog', { name: 'Nova instância', exact: true });
    await dialog.getByRole('radiogroup', { name: 'Ferramenta', exact: true }).getByRole('radio', { name: 'OpenCode', exact: true }).click();
    await expect.poll(() => listedKeys(dialog)).toEqual(['groq', 'openai']);
    await keysOf(dialog).getByRole('button', { name: 'Remover key de groq', exact: true }).click();
    await expect.poll(() => listedKeys(dialog)).toEqual(['openai']);
    await expect
      .poll(async () => (await catalogueModels(dialog)).some((model) => model.includes('groq/')), { timeout: CATALOGUE })
      .toBe(false);
    await dialog.getByRole('button', { name: 'Cancelar', exact: true }).click();
  }, TEST_BOUND);
});
