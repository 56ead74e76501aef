// The real Claude Code and Codex run from the canvas: an agent instance made
// through the dialog, its session opened and a task sent from the composer.
// The real adapter runs the pinned CLI against a loopback stand-in of its
// model API, which asks for a tool call that writes a file in the instance's
// folder; the approval is answered in the node.
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startAnthropicStandin } from '../scripts/fixtures/anthropic-standin.mjs';
import { startResponsesStandin } from '../scripts/fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv } from '../scripts/fixtures/tool-env.mjs';
import { allowRequest, createAgentInstance, entries, openAgentSession, sendTask, statusPill, toolCall } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

// The CLIs pinned by the adapters' package, where the program looks them up.
const PINNED = join(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts'), 'node_modules', '.bin');
const FILE = 'saida.txt';
const ANSWER = 'Gravei o arquivo.';

// What differs between the tools: their API stand-in, environment, and how
// the model asks to write the file (a write that needs the user's approval).
const TOOLS = [
  {
    label: 'Claude Code',
    tool: 'Claude Code',
    cli: 'claude',
    startApi: startAnthropicStandin,
    envFor: claudeEnv,
    write: (work: string) => ({ toolUse: { name: 'Write', input: { file_path: join(work, FILE), content: 'feito' } } }),
    callTitle: 'Write',
  },
  {
    label: 'Codex',
    tool: 'Codex CLI',
    cli: 'codex',
    startApi: startResponsesStandin,
    envFor: codexEnv,
    write: () => ({ command: `printf feito > ${FILE}`, escalate: true }),
    callTitle: 'shell',
  },
];

describe('the real agent tools from the canvas', () => {
  const home = new DataHome();
  const work = (label: string) => join(home.root, 'work', label);
  // Each tool's stand-in, by its label.
  const apis = new Map<string, { turns: unknown[]; close: () => Promise<void> }>();

  // Registered before the back end starts, which needs the stand-ins' addresses.
  beforeAll(async () => {
    const missing = TOOLS.filter(({ cli }) => !existsSync(join(PINNED, cli))).map(({ cli }) => cli);
    if (missing.length > 0) throw new Error(`Faltam ${missing.join(', ')} em ${PINNED}: rode "npm ci" em scripts/.`);
    const toolHome = { root: home.root, env: { PATH: `${PINNED}${delimiter}${process.env.PATH}` } };
    for (const tool of TOOLS) {
      mkdirSync(work(tool.label), { recursive: true });
      const api = await tool.startApi([tool.write(work(tool.label)), { text: ANSWER }]);
      apis.set(tool.label, api);
      Object.assign(home.extraEnv, tool.envFor(toolHome, api.url));
    }
  });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => Promise.all([...apis.values()].map((api) => api.close())));
  afterEach(() => expect(problems).toEqual([]));

  it.each(TOOLS)('$label writes a file in its folder after the approval in the node', async ({ label, tool, callTitle }) => {
    const card = await createAgentInstance(page, label, tool, work(label));
    await openAgentSession(card);
    await sendTask(card, label, `Grave ${FILE}`);
    await entries(card, 'Tarefa').getByText(`Grave ${FILE}`).waitFor();

    await allowRequest(card);
    // The approval came from the stand-in's answer to the task.
    expect(JSON.stringify(apis.get(label)?.turns[0])).toContain(`Grave ${FILE}`);

    await toolCall(card, callTitle).and(card.locator('.done')).waitFor();
    await entries(card, 'Resposta').getByText(ANSWER).waitFor();
    await statusPill(card).getByText('pronto').waitFor();
    expect(readFileSync(join(work(label), FILE), 'utf8')).toBe('feito');
  });
});
