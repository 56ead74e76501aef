// A pull request opened from the Git panel through the real gh against a
// loopback stand-in of GitHub's API (tests/fixtures/github-standin.mjs):
// origin's URL names the test host, its push URL a local bare repository, so
// the push is real.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { git, gitWorkspace, repoWithOrigin, useGitHubStandin } from './support/git_repos';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText } from './support/shell_page';

describe('a pull request from the Git panel', () => {
  const home = new DataHome();
  const { repo, origin } = repoWithOrigin(home, 'loja');
  gitWorkspace(home, repo);
  useGitHubStandin(home, repo, origin);
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const panel = () => page.getByRole('dialog', { name: 'Git', exact: true });
  const entry = () => panel().locator('.git-repo', { hasText: 'loja' });

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
    await page.getByTitle('Git do workspace').click();
    await panel().getByText('Git · Loja').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  it('commits the work on a new branch, pushes it and opens the pull request', async () => {
    writeFileSync(join(repo, 'tela.txt'), 'tela nova\n');
    await panel().getByRole('button', { name: 'Atualizar repositórios', exact: true }).click();
    await entry().getByText('1 arquivo alterado').waitFor();
    await entry().getByRole('button', { name: 'Abrir PR', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Abrir pull request', exact: true });
    await dialog.getByText('Você está em main. O PR sai de um branch novo:').waitFor();
    await dialog.getByLabel('Branch novo').fill('feat/tela');
    await dialog.getByRole('textbox', { name: 'Título do PR', exact: true }).fill('Tela nova');
    await dialog.getByRole('textbox', { name: 'Descrição do PR', exact: true }).fill('Mostra a tela nova.');
    await dialog.getByText('Commita 1 arquivo, envia feat/tela e abre o PR para main.').waitFor();
    await dialog.getByRole('button', { name: 'Abrir PR', exact: true }).click();
    await expect.poll(() => toastText(page), { timeout: 30_000 }).toBe('loja: PR #7 aberto.');
    await dialog.waitFor({ state: 'detached' });
    expect(git(home, origin, 'log', '-1', '--format=%s', 'feat/tela')).toBe('Tela nova');
    await entry().getByRole('button', { name: /#7 Tela nova/ }).waitFor();
    await entry().getByRole('button', { name: 'Enviar para o PR #7', exact: true }).waitFor();
  });
});
