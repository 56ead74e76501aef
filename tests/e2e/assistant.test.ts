// The workspace assistant with the real Claude Code, from the rail's panel:
// the pinned CLI runs under the real adapter against a loopback stand-in of
// its model API, which calls the workspace tool server's criar_instancia; the
// instance appears on the canvas before the assistant's summary. A Bash call
// is refused although the workspace's and the user's settings allow Bash.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startAnthropicStandin } from '../scripts/fixtures/anthropic-standin.mjs';
import { claudeEnv } from '../scripts/fixtures/tool-env.mjs';
import { instanceCard } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const PINNED = join(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts'), 'node_modules', '.bin');
const SUMMARY = 'Criei a instância Dev do Claude Code.';
const REFUSED = 'Não consegui rodar o comando.';

describe('the workspace assistant', () => {
  const home = new DataHome();
  // The workspace has no folder of its own: the assistant works in the home folder.
  const marker = join(home.root, 'marcador');
  let api: Awaited<ReturnType<typeof startAnthropicStandin>>;

  beforeAll(async () => {
    if (!existsSync(join(PINNED, 'claude'))) throw new Error(`Falta claude em ${PINNED}: rode "npm ci" em scripts/.`);
    // Settings that would let Bash run without asking, as user and as project settings.
    const allowBash = JSON.stringify({ permissions: { allow: ['Bash', 'Bash(*)'] } });
    mkdirSync(join(home.root, '.claude'), { recursive: true });
    writeFileSync(join(home.root, '.claude', 'settings.json'), allowBash);
    writeFileSync(join(home.root, '.claude', 'settings.local.json'), allowBash);
    api = await startAnthropicStandin([
      { toolUse: { name: 'mcp__kestrova-workspace__criar_instancia', input: { ferramenta: 'claude', nome: 'Dev' } } },
      { text: SUMMARY },
      { toolUse: { name: 'Bash', input: { command: `touch ${marker}` } } },
      { text: REFUSED },
    ]);
    Object.assign(home.extraEnv, claudeEnv({ root: home.root, env: { PATH: `${PINNED}${delimiter}${process.env.PATH}` } }, api.url));
  });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => api.close());
  afterEach(() => expect(problems).toEqual([]));

  const panel = () => page.getByRole('complementary', { name: 'Assistente do workspace', exact: true });
  const ask = async (text: string) => {
    await panel().getByLabel('Mensagem para o assistente').fill(text);
    await panel().getByRole('button', { name: 'Enviar', exact: true }).click();
  };

  it('creates the instance it was asked for, then sums up', async () => {
    await page.getByRole('button', { name: 'Assistente do workspace', exact: true }).click();
    // The panel loads on demand.
    await panel().getByRole('heading', { name: 'Montar com IA', exact: true }).waitFor();
    await ask('Cria um dev do Claude');

    await instanceCard(page, 'Dev').waitFor();
    await panel().getByText('Criou instância: Dev').waitFor();
    await panel().getByText(SUMMARY).waitFor();
    await panel().getByRole('button', { name: 'Enviar', exact: true }).waitFor();

    // The model was offered the workspace tools and no built-in tool at all.
    const offered = (api.turns[0] as { tools: { name: string }[] }).tools.map((tool) => tool.name);
    expect(offered).toContain('mcp__kestrova-workspace__criar_instancia');
    expect(offered).not.toContain('Bash');
    expect(JSON.stringify(api.turns[0])).toContain('Você é o assistente de workspace do Kestrova.');
  });

  it('runs no command, whatever the settings files allow', async () => {
    await ask('Rode touch no marcador');
    await panel().getByText(REFUSED).waitFor();
    expect(existsSync(marker)).toBe(false);
  });

  it('starts over with "Nova conversa"', async () => {
    await panel().getByRole('button', { name: 'Nova conversa', exact: true }).click();
    await panel().getByRole('button', { name: 'O que tem neste workspace?', exact: true }).waitFor();
  });

  it('closes with Escape as the other panels do, wherever the keyboard is', async () => {
    const button = page.getByRole('button', { name: 'Assistente do workspace', exact: true });
    const closedByEscape = async () => {
      await page.keyboard.press('Escape');
      await expect.poll(() => panel().count()).toBe(0);
      expect(await button.getAttribute('aria-pressed')).toBe('false');
    };
    if (await panel().isVisible()) await panel().getByRole('button', { name: 'Fechar assistente', exact: true }).click();
    // On the rail button that opened it.
    await button.click();
    await panel().getByRole('heading', { name: 'Montar com IA', exact: true }).waitFor();
    await closedByEscape();
    // In its own message field.
    await button.click();
    await panel().getByLabel('Mensagem para o assistente').click();
    await closedByEscape();
    // On nothing.
    await button.click();
    await panel().getByRole('heading', { name: 'Montar com IA', exact: true }).waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await closedByEscape();
  });
});
