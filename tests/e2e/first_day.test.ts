// A newcomer's first day against the real program, from a fresh home with no
// agent CLI on PATH and no login: the tour, a workspace, a shell that outlives
// a reload and a new page, a Claude Code instance without a login that leads
// to Contas, the assistant and an AI commit that say so in Portuguese, a login
// in Contas through the accounts tests' stand-in CLI, and, with a key in the
// environment, a task the loopback model stand-in answers. The program runs
// the CLIs it ships. Each step leaves a screenshot in the build folder.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { basename, delimiter, dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startAnthropicStandin } from '../scripts/fixtures/anthropic-standin.mjs';
import { claudeEnv } from '../scripts/fixtures/tool-env.mjs';
import { createAgentInstance, entries, sendTask, statusPill } from './support/agent_page';
import { createShellInstance, instanceCard, revealed, openTerminal, shellAnswer, statusText, terminalText, typeLine } from './support/canvas_page';
import { repoWithOrigin } from './support/git_repos';
import { Backend, DataHome, openPage, useKestrova } from './support/kestrova';
import { createWorkspace } from './support/shell_page';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const ACCOUNT_CLI = join(ROOT, 'tests/fixtures/account-cli.mjs');
const USAGE_STANDIN = join(ROOT, 'tests/fixtures/usage-standin.mjs');
const SHOTS = process.env.KESTROVA_SCREENSHOTS ?? join(ROOT, 'build', 'first-day');
const ANSWER = 'Olá! Já estou trabalhando no seu projeto.';
const LOGGED_OUT = 'O Claude Code não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.';
const CODEX_LOGGED_OUT = 'O Codex não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.';
// What a CLI says on its own; never shown without the program's lead.
const BARE_TOOL_WORDS = /Not logged in|Please run \/login|No such file or directory/;
// The agent CLIs a newcomer does not have; node stays.
const AGENT_CLIS = ['claude', 'codex', 'opencode', 'cursor-agent'];
const CREDENTIALS = [
  'ANTHROPIC_API_KEY',
  'ANTHROPIC_AUTH_TOKEN',
  'ANTHROPIC_BASE_URL',
  'CLAUDE_CODE_OAUTH_TOKEN',
  'CLAUDE_CONFIG_DIR',
  'OPENAI_API_KEY',
  'CODEX_API_KEY',
  'CODEX_HOME',
];

const pathWithoutAgentClis = () =>
  (process.env.PATH ?? '')
    .split(delimiter)
    .filter((folder) => folder && !AGENT_CLIS.some((name) => existsSync(join(folder, name))))
    .join(delimiter);

describe('the first day', () => {
  const home = new DataHome({ newUser: true });
  const { repo } = repoWithOrigin(home, 'loja');
  const usageDir = join(home.root, 'usage');
  const localBin = join(home.root, '.local', 'bin');
  let usageService: ChildProcess;
  let api: Awaited<ReturnType<typeof startAnthropicStandin>>;

  beforeAll(async () => {
    rmSync(SHOTS, { recursive: true, force: true });
    mkdirSync(SHOTS, { recursive: true });
    mkdirSync(usageDir);
    usageService = spawn('node', [USAGE_STANDIN, usageDir], { stdio: ['pipe', 'pipe', 'inherit'] });
    const usageUrl = (await createInterface({ input: usageService.stdout! })[Symbol.asyncIterator]().next()).value as string;
    // Undefined drops a variable from the back end's environment.
    Object.assign(home.extraEnv, Object.fromEntries(CREDENTIALS.map((name) => [name, undefined])), {
      PATH: pathWithoutAgentClis(),
      KESTROVA_ACCOUNT_USAGE_URL: usageUrl,
    });
  });
  const kestrova = useKestrova(home, ['--disable-webgl']);
  afterAll(async () => {
    usageService?.stdin?.end();
    await api?.close();
  });

  let page: Page;
  let problems: string[];
  let shots = 0;
  // Every step ends on a page with no console error, no tool's bare words, and a screenshot.
  const shot = (name: string) => page.screenshot({ path: join(SHOTS, `${String(++shots).padStart(2, '0')}-${name}.png`) });
  // A step that fails leaves its screenshot too, named so.
  const step = async (name: string, walk: () => Promise<void>) => {
    try {
      await walk();
    } catch (error) {
      await shot(`${name}-falhou`).catch(() => {});
      throw error;
    }
    await shot(name);
    expect(await page.locator('body').innerText()).not.toMatch(BARE_TOOL_WORDS);
    expect(problems).toEqual([]);
  };
  const open = async (url: string) => {
    ({ page, problems } = await openPage(kestrova.browser, url));
    await page.locator('.app').waitFor();
  };
  const rail = (title: string) => page.locator('.rail').getByRole('button', { name: title, exact: true });
  const contasGroup = (label: string) =>
    page.locator('.settings-section .account-group', { has: page.getByRole('heading', { name: label, exact: true }) });
  const accountRow = (group: Locator, name: string) =>
    group.locator('.account-row', { has: page.locator('strong', { hasText: new RegExp(`^${name}$`) }) });
  const leaveSettings = () => page.keyboard.press('Escape');
  // Contas is open, brought to the tool's group.
  const expectContasAt = async (label: string) => {
    await page.locator('.settings-nav').getByRole('button', { name: 'Contas', exact: true }).and(page.locator('[aria-current="page"]')).waitFor();
    await expect.poll(() => contasGroup(label).getAttribute('data-focused')).toBe('true');
  };

  it('walks from the tour to an answered task', async () => {
    await open(kestrova.backend.url);
    let shell: Locator;
    let pid = '';

    await step('tour', async () => {
      const tour = page.getByRole('dialog', { name: 'Tutorial', exact: true });
      await tour.getByText('Bem-vindo ao Kestrova.').waitFor();
      await tour.getByRole('button', { name: 'Começar', exact: true }).click();
      await tour.getByRole('button', { name: 'Pular', exact: true }).click();
      await tour.waitFor({ state: 'detached' });
    });

    await step('workspace', async () => {
      await createWorkspace(page, { name: 'Loja', folder: repo });
      await rail('Plugins e integrações').click();
      await page.getByRole('dialog', { name: 'Plugins e integrações', exact: true }).getByRole('button', { name: 'Ativar Git neste workspace', exact: true }).click();
      await page.keyboard.press('Escape');
      await page.getByTitle('Git do workspace').waitFor();
    });

    await step('shell', async () => {
      shell = await createShellInstance(page, 'Servidor');
      await openTerminal(shell);
      pid = await shellAnswer(shell, 'pid1', 'echo $$');
      await typeLine(shell, 'echo primeiro-$((6*7))');
      await expect.poll(() => terminalText(shell)).toMatch(/^primeiro-42$/m);
    });

    await step('shell-after-reload', async () => {
      await page.reload();
      await page.locator('.app').waitFor();
      shell = instanceCard(page, 'Servidor');
      // Taken up by itself, with what it showed.
      await expect.poll(() => statusText(shell)).toContain('ativo');
      await expect.poll(() => terminalText(shell)).toMatch(/^primeiro-42$/m);
      expect(await shellAnswer(shell, 'pid2', 'echo $$')).toBe(pid);
    });

    await step('shell-in-a-new-page', async () => {
      await page.close();
      await open(kestrova.backend.url);
      shell = instanceCard(page, 'Servidor');
      await expect.poll(() => statusText(shell)).toContain('ativo');
      expect(await shellAnswer(shell, 'pid3', 'echo $$')).toBe(pid);
    });

    // Opens the session and waits until its tool's login is known: what the
    // status said meanwhile is never "pronto".
    const openWithoutLogin = async (card: Locator, message: string) => {
      await statusPill(card).evaluate((pill) => {
        const seen = [pill.textContent ?? ''];
        new MutationObserver(() => seen.push(pill.textContent ?? '')).observe(pill, { subtree: true, childList: true, characterData: true });
        Object.assign(pill, { seen });
      });
      await card.getByRole('button', { name: 'Abrir sessão', exact: true }).click();
      await card.getByRole('group', { name: 'Conta sem login', exact: true }).getByText(message).waitFor({ timeout: 60_000 });
      await statusPill(card).getByText('sem login').waitFor();
      const seen = await statusPill(card).evaluate((pill) => (pill as unknown as { seen: string[] }).seen);
      expect(seen.filter((text) => text.includes('pronto'))).toEqual([]);
      expect(seen.some((text) => text.includes('verificando login…'))).toBe(true);
      expect(await card.innerText()).not.toContain('Sessão pronta');
    };
    // A reloaded page, or a new one, shows the session as it was.
    const expectKept = async (card: Locator, task: string, message: string) => {
      await entries(card, 'Tarefa').getByText(task).waitFor();
      await card.getByRole('group', { name: 'Conta sem login', exact: true }).getByText(message).waitFor();
      await statusPill(card).getByText('sem login').waitFor();
    };

    let claude = await createAgentInstance(page, 'Claude', 'Claude Code', repo);
    await step('claude-without-login', async () => {
      await openWithoutLogin(claude, LOGGED_OUT);
      // A task is refused at once, in the same words.
      await sendTask(claude, 'Claude', 'Olá');
      await entries(claude, 'Tarefa').getByText('Olá').waitFor();
      await statusPill(claude).getByText('sem login').waitFor();
    });

    // The report of the refused flow gives the cause where the plan's use would be.
    await step('claude-flow-report', async () => {
      await page.getByRole('button', { name: 'Configurações', exact: true }).click();
      await page.getByRole('switch', { name: /^Relatório do fluxo/ }).check();
      await page.getByRole('button', { name: 'Configurações', exact: true }).click();
      await entries(claude, 'Relatório do fluxo')
        .last()
        .getByText('Uso do plano indisponível: a CLI não está conectada a uma conta. Entre em Configurações › Contas.')
        .waitFor();
      // The switch is saved before the next step reloads the page: a loaded
      // machine can still hold the save when the reload comes.
      const saved = () => JSON.parse(readFileSync(join(home.appData, 'workspaces.json'), 'utf8')).showFlowReport;
      await expect.poll(saved).toBe(true);
    });

    await step('claude-after-reload', async () => {
      await claude.getByRole('textbox', { name: 'Tarefa para Claude', exact: true }).fill('rascunho por terminar');
      await page.reload();
      await page.locator('.app').waitFor();
      claude = instanceCard(page, 'Claude');
      await expectKept(claude, 'Olá', LOGGED_OUT);
      expect(await claude.getByRole('textbox', { name: 'Tarefa para Claude', exact: true }).inputValue()).toBe('rascunho por terminar');
    });

    let codex = await createAgentInstance(page, 'Codex', 'Codex CLI', repo);
    await step('codex-without-login', async () => {
      await openWithoutLogin(codex, CODEX_LOGGED_OUT);
      await sendTask(codex, 'Codex', 'Oi, Codex');
      await entries(codex, 'Tarefa').getByText('Oi, Codex').waitFor();
      await statusPill(codex).getByText('sem login').waitFor();
      expect(await codex.innerText()).not.toContain('limite atingido');
    });

    await step('codex-in-a-new-page', async () => {
      await page.close();
      await open(kestrova.backend.url);
      codex = instanceCard(page, 'Codex');
      await expectKept(codex, 'Oi, Codex', CODEX_LOGGED_OUT);
      claude = instanceCard(page, 'Claude');
      await expectKept(claude, 'Olá', LOGGED_OUT);
    });

    // `/login` as the CLI says to type: the tool's group of Contas, whose
    // default account shows it has no login.
    await step('login-command-opens-contas', async () => {
      await sendTask(claude, 'Claude', '/login');
      await expectContasAt('Claude Code');
      await expect.poll(() => accountRow(contasGroup('Claude Code'), 'Conta padrão da CLI').locator('.account-line .muted').textContent()).toBe('Não conectada');
      // The default account is one of the group's accounts.
      await contasGroup('Claude Code').locator('.account-group-head').getByText('1 conta', { exact: true }).waitFor();
    });

    const assistant = page.getByRole('complementary', { name: 'Assistente do workspace', exact: true });
    await step('assistant-without-login', async () => {
      await leaveSettings();
      await rail('Assistente do workspace').click();
      await assistant.getByLabel('Mensagem para o assistente').fill('O que tem neste workspace?');
      await assistant.getByRole('button', { name: 'Enviar', exact: true }).click();
      await assistant.getByText('O assistente usa o Claude Code da Conta padrão da CLI', { exact: false }).waitFor();
      await assistant.getByRole('button', { name: 'Enviar', exact: true }).waitFor();
    });

    await step('assistant-opens-contas', async () => {
      await assistant.getByRole('button', { name: 'Abrir Contas', exact: true }).click();
      await expectContasAt('Claude Code');
    });

    const aiCommit = page.getByRole('dialog', { name: 'Commitar por IA', exact: true });
    await step('ai-commit-without-login', async () => {
      await leaveSettings();
      await rail('Assistente do workspace').click();
      writeFileSync(join(repo, 'LEIAME.md'), 'Segunda versão\n');
      await page.getByTitle('Git do workspace').click();
      const git = page.getByRole('dialog', { name: 'Git', exact: true });
      await git.getByRole('button', { name: 'Atualizar repositórios', exact: true }).click();
      await git.getByRole('button', { name: 'Commitar por IA', exact: true }).click();
      await aiCommit.getByRole('button', { name: 'Analisar 1 arquivo', exact: true }).click();
      // The CLI it ships was found and run: it is the login that is missing.
      await aiCommit.getByText(LOGGED_OUT).waitFor({ timeout: 120_000 });
    });

    await step('ai-commit-opens-contas', async () => {
      await aiCommit.getByRole('button', { name: 'Abrir Contas', exact: true }).click();
      await expectContasAt('Claude Code');
    });

    // Codex would retry for minutes without a login: it is told at once.
    await step('ai-commit-with-codex-without-login', async () => {
      await leaveSettings();
      await page.getByTitle('Git do workspace').click();
      const git = page.getByRole('dialog', { name: 'Git', exact: true });
      await git.getByRole('button', { name: 'Commitar por IA', exact: true }).click();
      await aiCommit.getByRole('button', { name: /IA que analisa/ }).click();
      await page.getByRole('option', { name: /^Codex/ }).click();
      await aiCommit.getByRole('button', { name: 'Analisar 1 arquivo', exact: true }).click();
      await aiCommit.getByText(CODEX_LOGGED_OUT).waitFor();
    });

    await step('ai-commit-with-codex-opens-contas', async () => {
      await aiCommit.getByRole('button', { name: 'Abrir Contas', exact: true }).click();
      await expectContasAt('Codex CLI');
    });

    // Through the accounts tests' stand-in CLI: the real login needs the vendor's site.
    const pessoal = accountRow(contasGroup('Claude Code'), 'Pessoal');
    const pessoalState = pessoal.locator('.account-line .muted');
    await step('contas-login', async () => {
      // The user installs a CLI of their own, which the program now takes first.
      mkdirSync(localBin, { recursive: true });
      symlinkSync(ACCOUNT_CLI, join(localBin, 'claude'));
      const folder = join(home.root, '.claude-pessoal');
      writeFileSync(
        join(usageDir, 'answers.json'),
        JSON.stringify({ [`tok-${basename(folder)}`]: { body: { five_hour: { utilization: 20 }, seven_day: { utilization: 35 } } } }),
      );
      const group = contasGroup('Claude Code');
      await group.getByRole('button', { name: 'Adicionar conta', exact: true }).click();
      await group.getByLabel('Nome da conta Claude Code').fill('Pessoal');
      await group.getByLabel('Nome da conta Claude Code').press('Enter');
      await expect.poll(() => pessoalState.textContent()).toBe('Não conectada');
      // Served to a browser, the page itself opens the login page the tool names.
      await page.context().route('https://claude.ai/**', (route) => route.fulfill({ contentType: 'text/html', body: '<p>login</p>' }));
      const opened = page.waitForEvent('popup');
      await pessoal.getByRole('button', { name: 'Entrar', exact: true }).click();
      const tab = await opened;
      await expect.poll(() => tab.url()).toBe('https://claude.ai/oauth/authorize?conta=.claude-pessoal');
      await tab.close();
      await pessoal.getByRole('link', { name: 'Abrir a página de login de novo', exact: true }).waitFor();
      // A wrong code: the tool's refusal, behind the program's words.
      await pessoal.getByLabel('Código de autorização').fill('codigo-ruim');
      await pessoal.getByRole('button', { name: 'Enviar código', exact: true }).click();
      await pessoal.locator('.account-error').getByText('O Claude Code recusou o login: Invalid code').waitFor();
      await pessoal.getByRole('button', { name: 'Entrar', exact: true }).click();
      await pessoal.getByRole('link', { name: 'Abrir a página de login de novo', exact: true }).waitFor();
      await pessoal.getByLabel('Código de autorização').fill('codigo-bom');
      await pessoal.getByRole('button', { name: 'Enviar código', exact: true }).click();
      await expect.poll(() => pessoalState.textContent()).toBe('pessoa@exemplo.com · max');
      await pessoal.locator('.meter').first().waitFor();
    });

    await step('contas-logout', async () => {
      await pessoal.getByRole('button', { name: 'Sair', exact: true }).click();
      await expect.poll(() => pessoalState.textContent()).toBe('Não conectada');
      rmSync(join(localBin, 'claude'));
    });

    // A task refused for want of a login is never offered to an account known
    // to be logged out.
    await step('claude-offers-no-logged-out-account', async () => {
      await leaveSettings();
      const card = instanceCard(page, 'Claude');
      await page.locator('.workspace-canvas:not([hidden])').getByRole('button', { name: 'Enquadrar todas as instâncias', exact: true }).click();
      await revealed(page, card);
      const reports = await entries(card, 'Relatório do fluxo').count();
      await sendTask(card, 'Claude', 'De novo');
      await entries(card, 'Tarefa').getByText('De novo').waitFor();
      // The flow ends: the task is not held for another account.
      await expect.poll(() => entries(card, 'Relatório do fluxo').count()).toBe(reports + 1);
      await card.getByRole('group', { name: 'Conta sem login', exact: true }).getByText(LOGGED_OUT).waitFor();
      await statusPill(card).getByText('sem login').waitFor();
      expect(await card.getByRole('button', { name: /^Continuar com/ }).count()).toBe(0);
    });

    await step('task-answered-with-a-key', async () => {
      api = await startAnthropicStandin([{ text: ANSWER }]);
      Object.assign(home.extraEnv, claudeEnv({ root: home.root, env: { PATH: pathWithoutAgentClis() } }, api.url));
      await page.close();
      await kestrova.backend.stop();
      kestrova.backend = await Backend.start(home);
      await open(kestrova.backend.url);
      const card = instanceCard(page, 'Claude');
      await page.locator('.workspace-canvas:not([hidden])').getByRole('button', { name: 'Enquadrar todas as instâncias', exact: true }).click();
      await revealed(page, card);
      await card.getByRole('button', { name: 'Abrir sessão', exact: true }).click();
      await statusPill(card).getByText('pronto').waitFor();
      await sendTask(card, 'Claude', 'Diga oi');
      await entries(card, 'Resposta').getByText(ANSWER).waitFor({ timeout: 120_000 });
      await statusPill(card).getByText('pronto').waitFor();
    });
  }, 600_000);
});
