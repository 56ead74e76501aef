// An agent in its own isolated worktree against the real back end, with the
// test adapter standing in for the agent tool and the GitHub stand-in for
// GitHub: the footer chip follows the work the agent leaves there, the end of
// its task offers a pull request opened through the real gh, the chip's menu
// brings the work to the main folder's branch, and the options menu discards
// the isolated folder once the session is closed.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAgentInstance, programWithTestAdapter, sendTask, statusPill } from './support/agent_page';
import { git, repoWithOrigin, useGitHubStandin } from './support/git_repos';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const TASK = 'Crie o arquivo de frete';

const PLAN = {
  echo: false,
  tasks: [
    {
      match: TASK,
      actions: [
        { writeFile: { path: 'frete.txt', text: 'frete grátis\n' } },
        { emit: { type: 'result', payload: { error: false, text: 'KESTROVA_IMPLEMENTED\nArquivo criado.', errors: [] } } },
      ],
    },
  ],
};

describe('an agent in an isolated worktree', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(PLAN));
  const { repo, origin } = repoWithOrigin(home, 'loja');
  useGitHubStandin(home, repo, origin);
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let ana: Locator;

  const chip = () => ana.getByRole('button', { name: /^Pasta isolada: kestrova\// });
  const notice = (text: string) => ana.locator('.terminal-notice', { hasText: text });
  const optionsMenu = () => page.getByRole('menu', { name: 'Ana', exact: true });
  const openOptions = () => ana.getByRole('button', { name: 'Opções de Ana', exact: true }).click();

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
    ana = await createAgentInstance(page, 'Ana', 'Claude Code', repo);
    await openOptions();
    await optionsMenu().getByRole('menuitem', { name: 'Editar configurações', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Editar instância', exact: true });
    await dialog.getByLabel('Pasta isolada').check();
    await dialog.getByRole('button', { name: 'Salvar alterações', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  it("shows the isolated folder as a chip that counts the agent's changes", async () => {
    // Saving the switch counts as a new session: the overlay offers to start it again.
    await ana.locator('.terminal-welcome').getByRole('button', { name: 'Reiniciar sessão', exact: true }).click();
    await statusPill(ana).getByText('pronto').waitFor();
    await chip().waitFor();
    expect(await chip().getAttribute('title')).toMatch(/^Pasta isolada no branch kestrova\/ana-/);
    await sendTask(ana, 'Ana', TASK);
    await statusPill(ana).getByText('pronto').waitFor();
    await expect.poll(() => chip().locator('.worktree-count').textContent(), { timeout: 30_000 }).toBe('1');
    // The main folder stays as it was.
    expect(git(home, repo, 'status', '--porcelain')).toBe('');
  });

  it('offers a pull request at the end of the task and opens it with the task as its title', async () => {
    const offer = ana.locator('.pr-offer');
    await offer.getByText('Tarefa concluída. Abrir um PR com as mudanças?').waitFor({ timeout: 30_000 });
    await offer.getByRole('button', { name: 'Abrir PR', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Abrir pull request', exact: true });
    await expect.poll(() => dialog.getByRole('textbox', { name: 'Título do PR', exact: true }).inputValue()).toBe(TASK);
    expect(await dialog.getByRole('textbox', { name: 'Descrição do PR', exact: true }).inputValue()).toBe(
      `## Tarefa\n\n${TASK}\n\n## Resumo\n\nArquivo criado.`,
    );
    await dialog.getByText(/^Commita 1 arquivo, envia kestrova\/ana-\S+ e abre o PR para main\.$/).waitFor({ timeout: 30_000 });
    await dialog.getByRole('button', { name: 'Abrir PR', exact: true }).click();
    await notice('PR #7 aberto.').waitFor({ timeout: 30_000 });
    await chip().getByText('#7').waitFor();
    const branch = (await chip().getAttribute('aria-label'))!.replace('Pasta isolada: ', '');
    expect(git(home, origin, 'log', '-1', '--format=%s', branch)).toBe(TASK);
  });

  it("brings the work to the main folder's branch from the chip's menu", async () => {
    await chip().click();
    const menu = page.getByRole('menu', { name: 'Pasta isolada de Ana', exact: true });
    await menu.getByText('1 commit · 0 arquivos alterados').waitFor();
    await menu.getByRole('menuitem', { name: 'Trazer mudanças para main', exact: true }).click();
    await notice('1 commit levado para main.').waitFor({ timeout: 30_000 });
    expect(readFileSync(join(repo, 'frete.txt'), 'utf8')).toBe('frete grátis\n');
    expect(git(home, repo, 'log', '-1', '--format=%s')).toBe(TASK);
    await expect.poll(() => chip().locator('.worktree-count').count(), { timeout: 30_000 }).toBe(0);
  });

  it('discards the isolated folder once the session is closed', async () => {
    expect(git(home, repo, 'worktree', 'list').split('\n').length).toBe(2);
    await openOptions();
    await optionsMenu().getByRole('menuitem', { name: 'Encerrar sessão', exact: true }).click();
    await ana.locator('.terminal-welcome').waitFor();
    await openOptions();
    await optionsMenu().getByRole('menuitem', { name: 'Descartar pasta isolada', exact: true }).click();
    await optionsMenu().getByRole('menuitem', { name: 'Confirmar: descartar pasta isolada', exact: true }).click();
    await notice('Pasta isolada descartada.').waitFor({ timeout: 30_000 });
    expect(git(home, repo, 'worktree', 'list').split('\n').length).toBe(1);
    expect(git(home, repo, 'branch', '--list', 'kestrova/*')).toBe('');
  });
});
