// AI-planned commits from the Git panel against the real back end, real git
// and the pinned Claude Code, which asks a loopback stand-in of its model API
// for the plan: the user edits a message, moves a file to a commit of its
// own, commits, and undoes the commits without losing the changes.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startAnthropicStandin } from '../scripts/fixtures/anthropic-standin.mjs';
import { claudeEnv } from '../scripts/fixtures/tool-env.mjs';
import { git, gitWorkspace, repoWithOrigin } from './support/git_repos';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { pickerOption, toastText } from './support/shell_page';

// The CLIs pinned by the adapters' package, where the program looks them up.
const PINNED = join(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts'), 'node_modules', '.bin');
// The planning prompt's first words: the stand-in answers it with the plan.
const PLANNING = 'Você vai planejar os commits';
const PLAN = { commits: [{ message: 'Atualiza a loja', summary: 'Muda o leia-me e cria o frete.', files: ['LEIAME.md', 'frete grátis.txt'] }] };

describe('AI-planned commits', () => {
  const home = new DataHome();
  const { repo } = repoWithOrigin(home, 'loja');
  gitWorkspace(home, repo);
  let api: Awaited<ReturnType<typeof startAnthropicStandin>>;

  // Registered before the back end starts, which needs the stand-in's address.
  beforeAll(async () => {
    // The second analysis is held: the tool waits until it is ended.
    api = await startAnthropicStandin({ [PLANNING]: [{ text: JSON.stringify(PLAN) }, { hold: true }] }, { toollessTurns: true });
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

  const dialog = () => page.getByRole('dialog', { name: 'Commitar por IA', exact: true });
  const pick = async (picker: string, option: string) => {
    await dialog().getByRole('button', { name: picker, exact: true }).click();
    await pickerOption(page, option).click();
  };

  it('plans with Claude Code, commits the reviewed commits and undoes them', async () => {
    const files = { 'LEIAME.md': 'Segunda versão\n', 'frete grátis.txt': 'Frete grátis acima de R$ 100\n' };
    for (const [name, text] of Object.entries(files)) writeFileSync(join(repo, name), text);
    await page.getByTitle('Git do workspace').click();
    const panel = page.getByRole('dialog', { name: 'Git', exact: true });
    await panel.getByRole('button', { name: 'Atualizar repositórios', exact: true }).click();
    await panel.getByText('2 arquivos alterados').waitFor();
    await panel.getByRole('button', { name: 'Commitar por IA', exact: true }).click();

    await dialog().getByRole('checkbox', { name: 'Push ao terminar', exact: true }).uncheck();
    await dialog().getByRole('button', { name: 'Analisar 2 arquivos', exact: true }).click();
    // The CLI starts and asks the stand-in: a loaded machine may take a while.
    await dialog().getByText('1 commit proposto para 2 arquivos', { exact: false }).waitFor({ timeout: 120_000 });
    const asked = JSON.stringify(api.turns[0]);
    expect(asked).toContain('LEIAME.md');
    expect(asked).toContain('Segunda versão');

    await dialog().getByRole('textbox', { name: 'Mensagem do commit 1', exact: true }).fill('Atualiza o leia-me');
    await pick('Mover frete grátis.txt', 'Novo commit');
    await dialog().getByRole('textbox', { name: 'Mensagem do commit 2', exact: true }).fill('Frete grátis');
    await dialog().getByRole('button', { name: 'Fazer 2 commits', exact: true }).click();
    await expect.poll(() => toastText(page), { timeout: 60_000 }).toBe('loja: 2 commits criados.');
    await dialog().getByText('Commits criados localmente, sem push.').waitFor();
    expect(git(home, repo, 'log', '-3', '--format=%s').split('\n')).toEqual(['Frete grátis', 'Atualiza o leia-me', 'Primeira versão']);
    expect(git(home, repo, 'show', '--name-only', '--format=', 'HEAD')).toBe('"frete gr\\303\\241tis.txt"');
    expect(git(home, repo, 'status', '--porcelain')).toBe('');

    await dialog().getByRole('button', { name: 'Desfazer commits', exact: true }).click();
    await dialog().getByText('Commits desfeitos. As alterações continuam nos arquivos.').waitFor({ timeout: 60_000 });
    expect(git(home, repo, 'log', '--format=%s')).toBe('Primeira versão');
    // The changes are back in the files, none of them staged.
    expect(git(home, repo, 'diff', '--cached', '--name-only')).toBe('');
    expect(git(home, repo, 'diff', '--name-only')).toBe('LEIAME.md');
    expect(git(home, repo, 'ls-files', '--others', '-z').split('\0').filter(Boolean)).toEqual(['frete grátis.txt']);
    for (const [name, text] of Object.entries(files)) expect(readFileSync(join(repo, name), 'utf8')).toBe(text);
    await dialog().getByRole('button', { name: 'Fechar', exact: true }).click();
    await panel.getByText('2 arquivos alterados').waitFor();
    // The CLI's start and git on a loaded machine take their time.
  }, 240_000);

  // The Claude Code processes of a planning run against this test's stand-in.
  const planningProcesses = () =>
    readdirSync('/proc')
      .filter((name) => /^[0-9]+$/.test(name))
      .filter((pid) => {
        try {
          const environ = readFileSync(`/proc/${pid}/environ`, 'utf8');
          const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
          return environ.includes(`\0ANTHROPIC_BASE_URL=${api.url}\0`) && command.includes('--no-session-persistence');
        } catch {
          return false;
        }
      });

  it('Cancelar ends the running analysis with every process the tool started', async () => {
    const panel = page.getByRole('dialog', { name: 'Git', exact: true });
    await panel.getByRole('button', { name: 'Commitar por IA', exact: true }).click();
    await dialog().getByRole('button', { name: 'Analisar 2 arquivos', exact: true }).click();
    await dialog().getByText('Analisando com Claude Code… pode levar um minuto.').waitFor();
    await expect.poll(() => planningProcesses().length, { timeout: 120_000 }).toBeGreaterThan(0);
    await dialog().getByRole('button', { name: 'Cancelar', exact: true }).click();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => planningProcesses(), { timeout: 60_000 }).toEqual([]);
  }, 240_000);
});
