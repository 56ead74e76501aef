// Conversation controls and background work with the real Claude Code (and a
// Codex worker) against loopback stand-ins of their APIs: /compact and /clear,
// /resume of an earlier conversation, a background command stopped from its
// card or with the instance, and a task handed to a worker of another tool.
// Each test has its own instance and folder; the Claude stand-in answers each
// by the heading of its prompt.
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startAnthropicStandin } from '../scripts/fixtures/anthropic-standin.mjs';
import { startResponsesStandin } from '../scripts/fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv } from '../scripts/fixtures/tool-env.mjs';
import { chooseOption, conversation, createAgentInstance, entries, openAgentSession, sendTask, statusPill } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const PINNED = join(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts'), 'node_modules', '.bin');
const PLACEHOLDER = 'Este comando ainda não está disponível nesta versão.';

// A background shell command the model asks for; its sleep is told apart by its length.
const inBackground = (seconds: number, description: string) => ({
  toolUse: { name: 'Bash', input: { command: `sleep ${seconds}`, description, run_in_background: true } },
});
// Later turns of the same prompt (a stopped process is reported to the model).
const more = [{ text: 'Certo.' }, { text: 'Certo.' }];

const CLAUDE_STEPS = {
  'Guarde o número sete': [{ text: 'Guardado.' }, ...more],
  'Lembre da palavra abacaxi': [{ text: 'Anotado.' }, ...more],
  'Qual era a palavra': [{ text: 'Não sei.' }, ...more],
  'Suba o servidor': [inBackground(3171, 'Servidor de teste'), { text: 'Servidor no ar.' }, ...more],
  'Suba o vigia': [inBackground(3172, 'Vigia de arquivos'), { text: 'Vigia no ar.' }, ...more],
};
const WORKER_ANSWER = 'Resumo: o projeto tem um arquivo.';

// Whether a process of this machine runs `sleep <seconds>`.
function sleeping(seconds: number): boolean {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .some((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim() === `sleep ${seconds}`;
      } catch {
        return false;
      }
    });
}

const until = (check: () => boolean) => vi.waitFor(() => expect(check()).toBe(true));

describe('conversation controls and background work', () => {
  const home = new DataHome();
  const apis: { close: () => Promise<void> }[] = [];

  beforeAll(async () => {
    for (const cli of ['claude', 'codex'])
      if (!existsSync(join(PINNED, cli))) throw new Error(`Falta ${cli} em ${PINNED}: rode "npm ci" em scripts/.`);
    const toolHome = { root: home.root, env: { PATH: `${PINNED}${delimiter}${process.env.PATH}` } };
    const claude = await startAnthropicStandin(CLAUDE_STEPS);
    const codex = await startResponsesStandin([{ text: WORKER_ANSWER }]);
    apis.push(claude, codex);
    Object.assign(home.extraEnv, claudeEnv(toolHome, claude.url), codexEnv(toolHome, codex.url));
  });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => Promise.all(apis.map((api) => api.close())));
  afterEach(() => expect(problems).toEqual([]));

  // An open Claude Code instance in a folder of its own.
  async function claudeInstance(name: string): Promise<Locator> {
    const folder = join(home.root, 'work', name);
    mkdirSync(folder, { recursive: true });
    const card = await createAgentInstance(page, name, 'Claude Code', folder);
    await openAgentSession(card);
    return card;
  }

  async function answered(card: Locator, name: string, task: string, answer: string): Promise<void> {
    await sendTask(card, name, task);
    await entries(card, 'Resposta').getByText(answer).waitFor();
    await statusPill(card).getByText('pronto').waitFor();
  }

  const composerCommand = (card: Locator, name: string, command: string) => sendTask(card, name, command);
  const processCard = (card: Locator, title: string) =>
    page.locator('.react-flow__node', { has: card }).locator('.bg-task', { hasText: title });

  it('/compact and /clear reach the session', async () => {
    const card = await claudeInstance('Compacta');
    await answered(card, 'Compacta', 'Guarde o número sete', 'Guardado.');

    await composerCommand(card, 'Compacta', '/compact');
    await entries(card, 'Fluxo').getByText('Compactando a conversa…').waitFor();
    await statusPill(card).getByText('pronto').waitFor();

    await composerCommand(card, 'Compacta', '/clear');
    await card.getByText('Conversa nova iniciada.').waitFor();
    expect(await card.getByText(PLACEHOLDER).count()).toBe(0);
  });

  it('/resume brings back an earlier conversation', async () => {
    const card = await claudeInstance('Retoma');
    await answered(card, 'Retoma', 'Lembre da palavra abacaxi', 'Anotado.');
    await composerCommand(card, 'Retoma', '/clear');
    await card.getByText('Conversa nova iniciada.').waitFor();
    await answered(card, 'Retoma', 'Qual era a palavra?', 'Não sei.');

    await composerCommand(card, 'Retoma', '/resume');
    const picker = page.getByRole('dialog', { name: 'Retomar conversa', exact: true });
    const rows = picker.getByRole('option');
    await rows.filter({ hasText: 'conversa atual' }).waitFor();
    expect(await rows.count()).toBe(2);
    await rows.filter({ hasNotText: 'conversa atual' }).click();
    await picker.waitFor({ state: 'detached' });

    await entries(card, 'Tarefa').getByText('Lembre da palavra abacaxi').waitFor();
    await entries(card, 'Tarefa').getByText('Qual era a palavra?').waitFor({ state: 'detached' });
  });

  it('a background process is stopped from its card', async () => {
    const card = await claudeInstance('Servidor');
    await sendTask(card, 'Servidor', 'Suba o servidor');
    const task = processCard(card, 'Servidor de teste');
    await task.getByRole('button', { name: 'Parar o processo', exact: true }).waitFor();
    await statusPill(card).getByText('1 processo', { exact: false }).waitFor();
    await until(() => sleeping(3171));

    await task.getByRole('button', { name: 'Parar o processo', exact: true }).click();
    await task.getByText('parado').waitFor();
    await until(() => !sleeping(3171));
    // The cards float above the node, which lies right under the top bar here.
    await task.getByRole('button', { name: 'Fechar card do processo', exact: true }).press('Enter');
    await task.waitFor({ state: 'detached' });
  });

  it("the instance's stop takes two clicks while a process runs", async () => {
    const card = await claudeInstance('Vigia');
    await sendTask(card, 'Vigia', 'Suba o vigia');
    const task = processCard(card, 'Vigia de arquivos');
    await task.getByRole('button', { name: 'Parar o processo', exact: true }).waitFor();
    await entries(card, 'Resposta').getByText('Vigia no ar.').waitFor();

    await card.getByRole('button', { name: 'Encerrar', exact: true }).click();
    await card.getByRole('button', { name: 'Encerrar e parar 1 processo?', exact: true }).waitFor();
    await card.getByRole('button', { name: 'Manter', exact: true }).click();
    await card.getByRole('button', { name: 'Encerrar', exact: true }).waitFor();
    expect(sleeping(3172)).toBe(true);

    await card.getByRole('button', { name: 'Encerrar', exact: true }).click();
    await card.getByRole('button', { name: 'Encerrar e parar 1 processo?', exact: true }).click();
    await statusPill(card).getByText('encerrado').waitFor();
    await task.getByText('parado').waitFor();
    await until(() => !sleeping(3172));
  });

  it('the background dialog runs a Codex worker whose answer enters the conversation', async () => {
    const card = await claudeInstance('Chefe');
    await card.getByRole('textbox', { name: 'Tarefa para Chefe', exact: true }).fill('Resuma o projeto');
    await card.getByRole('button', { name: 'Enviar em segundo plano', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Enviar em segundo plano', exact: true });
    await dialog.getByText('Levar o histórico desta conversa').waitFor();
    await chooseOption(dialog, 'Ferramenta do segundo plano', 'Codex');
    await dialog.getByText('Roda numa sessão própria', { exact: false }).waitFor();
    await dialog.getByRole('button', { name: 'Rodar em segundo plano', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });

    await entries(card, 'Tarefa').getByText('Resuma o projeto').waitFor();
    await conversation(card).getByText(WORKER_ANSWER).waitFor();
    await conversation(card).getByText('Resultado em segundo plano', { exact: false }).waitFor();
    await processCard(card, 'Resuma o projeto').getByText('concluído').waitFor();
  });
});
