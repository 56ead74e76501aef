// A group chat with the real Claude Code and Codex, each against a loopback
// stand-in of its model API: a message to both opens their sessions and both
// answer; Codex's answer opens with "@Claude", so it goes on to Claude, who
// answers it; then /stop while Claude works leaves no cancelled notice.
import { existsSync, mkdirSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startAnthropicStandin } from '../scripts/fixtures/anthropic-standin.mjs';
import { startResponsesStandin } from '../scripts/fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv } from '../scripts/fixtures/tool-env.mjs';
import { statusPill } from './support/agent_page';
import { instanceCard } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const PINNED = join(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts'), 'node_modules', '.bin');
const CALL = '@Claude pode revisar o README?';

describe('a group chat with the real Claude Code and Codex', () => {
  const home = new DataHome();
  const apis: { turns: unknown[]; close: () => Promise<void> }[] = [];
  const agent = (id: string, name: string, tool: string, y: number) => {
    const folder = join(home.root, 'work', name);
    mkdirSync(folder, { recursive: true });
    return { id, type: 'terminal', dragHandle: '.terminal-drag', position: { x: 520, y }, style: { width: 560, height: 400 }, data: { name, tool, role: 'Livre', instructions: '', cwd: folder } };
  };
  const workspace = {
    id: 'w1',
    name: 'Dupla',
    cwd: home.root,
    instructions: '',
    nodes: [agent('i-claude', 'Claude', 'claude', 40), agent('i-codex', 'Codex', 'codex', 470)],
    edges: [],
    viewport: { x: 0, y: 0, zoom: 0.7 },
    chats: [{ id: 'c1', name: 'Dupla', position: { x: 40, y: 40 }, size: { width: 440, height: 600 }, links: ['i-claude', 'i-codex'], messages: [] }],
  };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', workspaces: [workspace] }));

  beforeAll(async () => {
    for (const cli of ['claude', 'codex'])
      if (!existsSync(join(PINNED, cli))) throw new Error(`Falta ${cli} em ${PINNED}: rode "npm ci" em scripts/.`);
    const toolHome = { root: home.root, env: { PATH: `${PINNED}${delimiter}${process.env.PATH}` } };
    // Claude's turns: the user's message, Codex's relayed call, then a turn that never ends.
    const claude = await startAnthropicStandin([{ text: 'Olá do Claude.' }, { text: 'README revisado.' }, { hold: true }]);
    const codex = await startResponsesStandin([{ text: CALL }]);
    apis.push(claude, codex);
    Object.assign(home.extraEnv, claudeEnv(toolHome, claude.url), codexEnv(toolHome, codex.url));
  });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const chat = () => page.getByRole('group', { name: 'Chat Dupla', exact: true });
  const idle = (name: string) => statusPill(instanceCard(page, name)).getByText('pronto').waitFor({ timeout: 60_000 });

  async function say(text: string): Promise<void> {
    const field = chat().getByRole('textbox', { name: 'Mensagem para o chat', exact: true });
    await field.fill(text);
    await field.press('Enter');
  }

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => Promise.all(apis.map((api) => api.close())));
  afterEach(() => expect(problems).toEqual([]));

  it('sends a message to both, relays Codex\u2019s call to Claude and shows the answer', async () => {
    await say('Oi, time');
    await chat().getByText('Olá do Claude.').waitFor({ timeout: 60_000 });
    await chat().locator('.chat-mention', { hasText: '@Claude' }).waitFor({ timeout: 60_000 });
    await chat().getByText('README revisado.').waitFor({ timeout: 60_000 });
    await Promise.all([idle('Claude'), idle('Codex')]);
    expect(await chat().locator('.chat-bubble').allInnerTexts()).toEqual(['Oi, time', expect.any(String), expect.any(String), 'README revisado.']);
    expect(await chat().locator('.chat-bubble').allInnerTexts()).toEqual(expect.arrayContaining(['Olá do Claude.', CALL]));
  });

  it('stops Claude while it works, without a cancelled notice', async () => {
    await say('@Claude pense com calma');
    await chat().getByRole('status', { name: 'Claude está respondendo', exact: true }).waitFor();
    await expect.poll(() => apis[0].turns.length, { timeout: 60_000 }).toBe(3);
    await say('/stop');
    await chat().getByText('Você interrompeu Claude.').waitFor();
    await idle('Claude');
    expect(await chat().locator('.chat-typing').count()).toBe(0);
    expect(await chat().getByText(/foi cancelada/).count()).toBe(0);
  });
});
