// Account rotation from the page against the real back end, with the test
// adapter answering by the account folder it runs under: account A hits its
// usage limit, B works. The prompt in the node continues the waiting task on
// B, the picker moves an idle session, an automatic instance names the
// account it runs on, and a task refused by the default account for want of
// a login goes on in B, whose answer the status follows.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAgentInstance, entries, openAgentSession, programWithTestAdapter, sendTask, statusPill } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const event = (type: string, payload: Record<string, unknown>) => ({ emit: { type, payload } });
const reply = (text: string) => [event('text', { text }), event('result', { error: false, text, errors: [] })];
const LIMIT = [event('result', { error: true, text: '', errors: ["You've hit your usage limit. Try again later."] })];
const NO_LOGIN = [event('result', { error: true, text: '', errors: ['Not logged in · Please run /login'] })];

describe('account rotation', () => {
  const home = new DataHome();
  // The page names a Claude Code account's folder after it: ".claude-<name>".
  const folder = (name: string) => join(home.root, `.claude-${name.toLowerCase()}`);
  const plan = {
    echo: false,
    accounts: {
      [folder('A')]: { tasks: [{ match: 'onde', actions: reply('na conta A') }, { match: 'tarefa', actions: LIMIT }] },
      [folder('B')]: { tasks: [{ match: 'onde', actions: reply('na conta B') }] },
      // The tool's own folder has no login: the adapter says so before any task.
      '': { onInit: [event('login_required', {})], tasks: [{ match: 'sem login', actions: NO_LOGIN }] },
    },
  };
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(plan));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let ana: Locator;

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  const picker = (card: Locator, name: string) => card.getByRole('button', { name: `Conta de ${name}`, exact: true });
  async function choose(card: Locator, name: string, label: string): Promise<void> {
    await picker(card, name).click();
    await card.getByRole('option').filter({ has: page.locator('.picker-option-label', { hasText: new RegExp(`^${label}$`) }) }).click();
  }

  it('saves two Claude Code accounts', async () => {
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.locator('.settings-nav').getByRole('button', { name: 'Contas', exact: true }).click();
    const section = page.locator('.settings-section');
    const claude = section.locator('.account-group', { has: page.getByRole('heading', { name: 'Claude Code', exact: true }) });
    for (const name of ['A', 'B']) {
      await claude.getByRole('button', { name: 'Adicionar conta', exact: true }).click();
      await claude.getByLabel('Nome da conta Claude Code').fill(name);
      await claude.getByLabel('Nome da conta Claude Code').press('Enter');
      await section.locator('.account-row strong', { hasText: new RegExp(`^${name}$`) }).waitFor();
    }
    await page.getByRole('button', { name: 'Workspace', exact: true }).click();
  });

  it('a fixed account at its limit holds the task, and "Continuar com B" sends it on', async () => {
    ana = await createAgentInstance(page, 'Ana');
    await choose(ana, 'Ana', 'A');
    await openAgentSession(ana);
    await sendTask(ana, 'Ana', 'tarefa um');
    const prompt = ana.getByRole('group', { name: 'Continuar com outra conta', exact: true });
    await prompt.getByText('Limite atingido na conta A').waitFor();
    await prompt.getByRole('button', { name: 'Continuar com B', exact: true }).click();
    await prompt.waitFor({ state: 'detached' });
    await entries(ana, 'Resposta').getByText('tarefa um').waitFor();
    await statusPill(ana).getByText('pronto').waitFor();
    await expect.poll(() => picker(ana, 'Ana').textContent()).toContain('B');
  });

  it('the picker moves the idle session to another account', async () => {
    await choose(ana, 'Ana', 'A');
    await expect.poll(() => picker(ana, 'Ana').textContent()).toContain('A');
    await statusPill(ana).getByText('pronto').waitFor();
    await sendTask(ana, 'Ana', 'onde você está?');
    await entries(ana, 'Resposta').getByText('na conta A').waitFor();
  });

  it('an automatic instance names the account it runs on: A is at its limit, so B', async () => {
    const bia = await createAgentInstance(page, 'Bia');
    await choose(bia, 'Bia', 'Rodízio automático');
    await openAgentSession(bia);
    await expect.poll(() => picker(bia, 'Bia').textContent()).toContain('rodízio · B');
    await sendTask(bia, 'Bia', 'onde você está?');
    await entries(bia, 'Resposta').getByText('na conta B').waitFor();
  });

  it('a task refused for want of a login goes on in B, and the status follows B', async () => {
    const caio = await createAgentInstance(page, 'Caio');
    await caio.getByRole('button', { name: 'Abrir sessão', exact: true }).click();
    await statusPill(caio).getByText('sem login').waitFor();
    await sendTask(caio, 'Caio', 'tarefa sem login');
    const prompt = caio.getByRole('group', { name: 'Continuar com outra conta', exact: true });
    await prompt.getByText('Conta sem login na conta padrão', { exact: true }).waitFor();
    await prompt.getByRole('button', { name: 'Continuar com B', exact: true }).click();
    await prompt.waitFor({ state: 'detached' });
    await entries(caio, 'Resposta').getByText('tarefa sem login').waitFor();
    await statusPill(caio).getByText('pronto').waitFor();
    expect(await statusPill(caio).textContent()).not.toContain('sem login');
    // The task went on; it was not given twice.
    expect(await entries(caio, 'Tarefa').count()).toBe(1);
  });
});
