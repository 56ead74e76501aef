// Command-line accounts from the page against the real back end: the stand-in
// login tool installed as claude and codex, the real usage script asking a
// loopback stand-in of the usage services, and the test adapter for the
// agent session whose /usage panel and account picker list the accounts.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { basename, delimiter, dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAgentInstance, openAgentSession, programWithTestAdapter, sendTask } from './support/agent_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const ACCOUNT_CLI = join(ROOT, 'tests/fixtures/account-cli.mjs');
const USAGE_STANDIN = join(ROOT, 'tests/fixtures/usage-standin.mjs');
const CURSOR_STANDIN = join(ROOT, 'tests/scripts/fixtures/bin/cursor-agent');
// Generous: real processes on a loaded machine.
const BOUND = 30_000;

// What the usage services answer for one account: Claude's two windows, or
// Codex's two windows of 5 hours and 7 days.
const claudeUsage = (fiveHours: number, sevenDays: number) => ({
  body: { five_hour: { utilization: fiveHours }, seven_day: { utilization: sevenDays } },
});
const codexUsage = (fiveHours: number, sevenDays: number) => ({
  body: {
    rate_limit: {
      primary_window: { used_percent: fiveHours, limit_window_seconds: 18_000 },
      secondary_window: { used_percent: sevenDays, limit_window_seconds: 604_800 },
    },
  },
});

describe('command-line accounts', () => {
  const home = new DataHome();
  const program = programWithTestAdapter(join(home.root, 'bin'));
  // The program's scripts folder holds the test adapter; the usage script is the real one.
  symlinkSync(join(ROOT, 'scripts/account-usage.mjs'), join(home.root, 'bin/scripts/account-usage.mjs'));
  vi.stubEnv('KESTROVA_BIN', program);
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify({ echo: false }));
  const usageDir = join(home.root, 'usage');
  const cursorDir = join(home.root, 'cursor');
  const answers: Record<string, unknown> = {};
  let usageService: ChildProcess;

  // Claude Code and Cursor where the back end looks first, Codex on PATH; the
  // stand-in's address before the back end starts.
  beforeAll(async () => {
    const tools = join(home.root, 'tools');
    for (const folder of [tools, join(home.root, '.local/bin'), usageDir, cursorDir]) mkdirSync(folder, { recursive: true });
    symlinkSync(ACCOUNT_CLI, join(home.root, '.local/bin/claude'));
    symlinkSync(ACCOUNT_CLI, join(tools, 'codex'));
    symlinkSync(CURSOR_STANDIN, join(home.root, '.local/bin/cursor-agent'));
    writeFileSync(join(cursorDir, 'account.json'), JSON.stringify({ email: 'dev@exemplo.com', tier: 'pro' }));
    usageService = spawn('node', [USAGE_STANDIN, usageDir], { stdio: ['pipe', 'pipe', 'inherit'] });
    const lines = createInterface({ input: usageService.stdout! })[Symbol.asyncIterator]();
    const url = (await lines.next()).value as string;
    Object.assign(home.extraEnv, {
      PATH: `${tools}${delimiter}${process.env.PATH}`,
      KESTROVA_ACCOUNT_USAGE_URL: url,
      CURSOR_STANDIN_DIR: cursorDir,
    });
  });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    // A login opens its page in a new tab: closed at once, so that the page
    // under test is in front again and draws the frames every click waits for.
    page.on('popup', (tab) => void tab.close());
    await page.locator('.app').waitFor();
  });
  afterAll(() => {
    vi.unstubAllEnvs();
    usageService?.stdin?.end();
  });
  afterEach(() => expect(problems).toEqual([]));

  const folder = (tool: string, slug: string) => join(home.root, `.${tool}-${slug}`);
  // The usage service answers for the login the stand-in keeps in `dir`.
  const answerUsage = (dir: string, answer: unknown) => {
    answers[`tok-${basename(dir)}`] = answer;
    writeFileSync(join(usageDir, 'answers.json'), JSON.stringify(answers));
  };
  // A login made earlier, as the stand-in keeps it, without e-mail or plan.
  const loggedIn = (tool: string, dir: string) => {
    mkdirSync(dir, { recursive: true });
    const token = `tok-${basename(dir)}`;
    if (tool === 'claude') writeFileSync(join(dir, '.credentials.json'), JSON.stringify({ claudeAiOauth: { accessToken: token } }));
    else writeFileSync(join(dir, 'auth.json'), JSON.stringify({ tokens: { access_token: token } }));
  };

  const contas = async () => {
    if (!(await page.locator('.settings').isVisible())) await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.locator('.settings-nav').getByRole('button', { name: 'Contas', exact: true }).click();
    return page.locator('.settings-section');
  };
  const group = (section: Locator, label: string) => section.locator('.account-group', { has: page.getByRole('heading', { name: label, exact: true }) });
  const rows = (section: Locator, name: string) => section.locator('.account-row', { has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
  const stateText = (row: Locator) => row.locator('.account-line .muted');
  const meters = (scope: Locator) => scope.locator('.meter').allTextContents();
  async function addAccount(section: Locator, label: string, name: string): Promise<Locator> {
    const tool = group(section, label);
    await tool.getByRole('button', { name: 'Adicionar conta', exact: true }).click();
    await tool.getByLabel(`Nome da conta ${label}`).fill(name);
    await tool.getByLabel(`Nome da conta ${label}`).press('Enter');
    return rows(section, name).last();
  }
  // Processes that run for the account folder.
  const processesFor = (dir: string) =>
    readdirSync('/proc')
      .filter((entry) => /^\d+$/.test(entry))
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`CLAUDE_CONFIG_DIR=${dir}`);
        } catch {
          return false;
        }
      });

  it('gives two accounts of the same name the folders base and base-2, and saves them', async () => {
    const section = await contas();
    await addAccount(section, 'Claude Code', 'Dupla');
    await addAccount(section, 'Claude Code', 'Dupla');
    const dupla = rows(section, 'Dupla');
    await expect.poll(() => dupla.evaluateAll((all) => all.map((row) => row.querySelector('strong')?.title))).toEqual([
      folder('claude', 'dupla'),
      `${folder('claude', 'dupla')}-2`,
    ]);
    await expect.poll(() => stateText(dupla.last()).textContent(), { timeout: BOUND }).toBe('Não conectada');
    await expect
      .poll(() => (home.storedSnapshot() as { accounts?: { configDir: string }[] } | null)?.accounts?.map((account) => account.configDir), { timeout: BOUND })
      .toEqual(expect.arrayContaining([folder('claude', 'dupla'), `${folder('claude', 'dupla')}-2`]));
  });

  it('logs in through the link and the pasted code, then shows the account and its meters', async () => {
    const dir = folder('claude', 'entrada');
    answerUsage(dir, claudeUsage(20, 80));
    const section = await contas();
    const row = await addAccount(section, 'Claude Code', 'Entrada');
    await stateText(row).getByText('Não conectada').waitFor({ timeout: BOUND });
    await row.getByRole('button', { name: 'Entrar', exact: true }).click();
    await stateText(row).getByText('Aguardando autorização no navegador').waitFor();
    const link = row.getByRole('link', { name: 'Abrir a página de login de novo', exact: true });
    await link.waitFor({ timeout: BOUND });
    expect(await link.getAttribute('href')).toBe(`https://claude.ai/oauth/authorize?conta=${basename(dir)}`);

    await row.getByLabel('Código de autorização').fill('codigo-bom');
    await row.getByRole('button', { name: 'Enviar código', exact: true }).click();
    await stateText(row).getByText('pessoa@exemplo.com · max').waitFor({ timeout: BOUND });
    await expect.poll(() => meters(row), { timeout: BOUND }).toEqual(['5h20%', '7d80%']);
    expect(await row.locator('.account-error').count()).toBe(0);
  });

  it('reads a connected account, and "Sair" logs it out', async () => {
    const dir = folder('codex', 'saida');
    loggedIn('codex', dir);
    answerUsage(dir, codexUsage(30, 96));
    const section = await contas();
    const row = await addAccount(section, 'Codex CLI', 'Saída');
    await stateText(row).getByText('Logged in using ChatGPT').waitFor({ timeout: BOUND });
    await expect.poll(() => meters(row), { timeout: BOUND }).toEqual(['5h30%', '7d96%']);
    expect(await row.locator('.meter-full').count()).toBe(1);

    await row.getByRole('button', { name: 'Sair', exact: true }).click();
    await stateText(row).getByText('Não conectada').waitFor({ timeout: BOUND });
    expect(await meters(row)).toEqual([]);
    expect(existsSync(join(dir, 'auth.json'))).toBe(false);
  });

  it("shows this computer's Cursor account, logs out and in again, and gives the install command once the CLI is gone", async () => {
    const section = await contas();
    const row = group(section, 'Cursor CLI').locator('.account-row');
    await stateText(row).getByText('dev@exemplo.com · pro').waitFor({ timeout: BOUND });
    expect(await row.getByRole('link', { name: 'Ver uso', exact: true }).getAttribute('href')).toBe('https://cursor.com/dashboard?tab=usage');

    await row.getByRole('button', { name: 'Sair do Cursor', exact: true }).click();
    await stateText(row).getByText('Não conectada').waitFor({ timeout: BOUND });
    expect(existsSync(join(cursorDir, 'account.json'))).toBe(false);

    // The stand-in's login waits for the browser's authorisation, given here.
    await row.getByRole('button', { name: 'Entrar', exact: true }).click();
    await stateText(row).getByText('Aguardando autorização no navegador').waitFor();
    await row.getByText('Autorize no navegador que o Cursor abriu. Ao concluir, a conta conecta sozinha.').waitFor();
    writeFileSync(join(cursorDir, 'login.answer'), JSON.stringify({ exit: 0 }));
    await stateText(row).getByText('Conectada').waitFor({ timeout: BOUND });
    await row.getByRole('button', { name: 'Sair do Cursor', exact: true }).waitFor();

    rmSync(join(home.root, '.local/bin/cursor-agent'));
    await row.getByRole('button', { name: 'Atualizar conta do Cursor', exact: true }).click();
    await stateText(row).getByText('Cursor CLI não instalado').waitFor({ timeout: BOUND });
    await row.getByText('Instale o Cursor CLI no terminal e depois clique em atualizar:').waitFor();
    expect(await row.locator('code').textContent()).toBe('curl https://cursor.com/install -fsS | bash');
    expect(await row.getByRole('button', { name: 'Entrar', exact: true }).isDisabled()).toBe(true);
  });

  it('removing an account during its login ends the login and keeps its folder', async () => {
    const dir = folder('claude', 'removida');
    const section = await contas();
    const row = await addAccount(section, 'Claude Code', 'Removida');
    await stateText(row).getByText('Não conectada').waitFor({ timeout: BOUND });
    await row.getByRole('button', { name: 'Entrar', exact: true }).click();
    await row.getByRole('link', { name: 'Abrir a página de login de novo', exact: true }).waitFor({ timeout: BOUND });
    expect(processesFor(dir).length).toBeGreaterThan(0);

    const remove = row.getByRole('button', { name: 'Remover conta Removida', exact: true });
    await remove.click();
    await row.getByTitle('Clique de novo para remover').waitFor();
    await remove.click();
    await row.waitFor({ state: 'detached' });
    await expect.poll(() => processesFor(dir), { timeout: BOUND }).toEqual([]);
    expect(existsSync(dir)).toBe(true);
  });

  it('/usage shows the meters of every account, and the picker lists the accounts of the tool', async () => {
    const claude = folder('claude', 'uso-claude');
    const codex = folder('codex', 'uso-codex');
    loggedIn('claude', claude);
    loggedIn('codex', codex);
    answerUsage(claude, claudeUsage(40, 10));
    answerUsage(codex, codexUsage(75, 5));
    const section = await contas();
    const claudeRow = await addAccount(section, 'Claude Code', 'Uso Claude');
    await addAccount(section, 'Codex CLI', 'Uso Codex');
    await stateText(claudeRow).getByText('Conectada').waitFor({ timeout: BOUND });
    await page.getByRole('button', { name: 'Workspace', exact: true }).click();

    const card = await createAgentInstance(page, 'Ana');
    await card.getByRole('button', { name: 'Conta de Ana', exact: true }).click();
    const options = await card.getByRole('option').locator('.picker-option-label').allTextContents();
    expect(options.slice(0, 2)).toEqual(['Conta padrão', 'Rodízio automático']);
    expect(options).toContain('Uso Claude');
    expect(options).not.toContain('Uso Codex');
    await card.getByRole('button', { name: 'Conta de Ana', exact: true }).press('Escape');

    await openAgentSession(card);
    await sendTask(card, 'Ana', '/usage');
    const panel = card.getByRole('dialog', { name: 'Uso das contas', exact: true });
    const usageRow = (name: string) => panel.locator('li', { has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
    await expect.poll(() => meters(usageRow('Uso Claude')), { timeout: BOUND }).toEqual(['5h40%', '7d10%']);
    await expect.poll(() => meters(usageRow('Uso Codex')), { timeout: BOUND }).toEqual(['5h75%', '7d5%']);
    await usageRow('Conta padrão do Claude').getByText('Uso indisponível: O uso só é lido em contas com login do plano, e esta conta não tem um.').waitFor({ timeout: BOUND });
    expect(await usageRow('Conta padrão do Claude').getByText('em uso').count()).toBe(1);
  });
});
