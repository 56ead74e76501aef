// The Git panel against the real back end and real git: a workspace whose
// folder is a clone of a local bare origin commits and pushes, pushes a commit
// made outside, pulls one pushed from elsewhere, and commits once its remote
// is gone, where a push alone says only that the remote is missing.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { commitFile, git, gitWorkspace, repoWithOrigin } from './support/git_repos';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText } from './support/shell_page';

describe('the Git panel', () => {
  const home = new DataHome();
  const { repo, origin } = repoWithOrigin(home, 'loja');
  const other = join(home.root, 'outra');
  execFileSync('git', ['clone', '-q', origin, other], { env: home.env });
  gitWorkspace(home, repo);
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const panel = () => page.getByRole('dialog', { name: 'Git', exact: true });
  const entry = () => panel().locator('.git-repo', { hasText: 'loja' });
  const refresh = () => panel().getByRole('button', { name: 'Atualizar repositórios', exact: true }).click();
  // git runs in the back end: a loaded machine may take a while.
  const toast = () => expect.poll(() => toastText(page), { timeout: 30_000 });

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
    await page.getByTitle('Git do workspace').getByText('main').waitFor();
    await page.getByTitle('Git do workspace').click();
    await panel().getByText('Git · Loja').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));

  it('Escape closes the panel as "Fechar Git" does, wherever the keyboard is', async () => {
    const button = page.getByTitle('Git do workspace');
    await panel().getByText('Git · Loja').click();
    await page.keyboard.press('Escape');
    await expect.poll(() => panel().count()).toBe(0);
    expect(await button.getAttribute('aria-expanded')).toBe('false');
    await button.click();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Escape');
    await expect.poll(() => panel().count()).toBe(0);
    await button.click();
    await panel().getByText('Git · Loja').waitFor();
  });

  it('commits the changes and pushes them to origin', async () => {
    writeFileSync(join(repo, 'preco.txt'), '10\n');
    await refresh();
    await entry().getByText('1 arquivo alterado').waitFor();
    await entry().getByRole('button', { name: 'Commit e push', exact: true }).click();
    await entry().getByText('Commita 1 arquivo e envia para origin/main.').waitFor();
    await entry().getByRole('textbox', { name: 'Mensagem do commit', exact: true }).fill('Preço novo');
    await entry().getByRole('button', { name: 'Commitar e enviar', exact: true }).click();
    await toast().toBe('loja: commit enviado para origin/main.');
    await entry().getByText('Sem alterações').waitFor();
    expect(git(home, origin, 'log', '-1', '--format=%s', 'main')).toBe('Preço novo');
    expect(git(home, repo, 'status', '--porcelain')).toBe('');
  });

  it('pushes a commit made outside the panel', async () => {
    commitFile(home, repo, 'frete.txt', 'Frete grátis');
    await refresh();
    await entry().getByRole('button', { name: 'Push', exact: true }).click();
    await toast().toBe('loja: push concluído.');
    expect(git(home, origin, 'log', '-1', '--format=%s', 'main')).toBe('Frete grátis');
    await expect.poll(() => entry().getByRole('button', { name: 'Push', exact: true }).count(), { timeout: 30_000 }).toBe(0);
  });

  it('pulls what was pushed from elsewhere', async () => {
    git(home, other, 'pull', '-q');
    commitFile(home, other, 'cupom.txt', 'Cupom de boas-vindas');
    git(home, other, 'push', '-q');
    await entry().getByRole('button', { name: 'Pull', exact: true }).click();
    await toast().toBe('loja: atualizado.');
    expect(git(home, repo, 'log', '-1', '--format=%s')).toBe('Cupom de boas-vindas');
  });

  it('without a remote, keeps the commit, closes the form and says where the push failed; "Atualizar" clears it', async () => {
    git(home, repo, 'remote', 'remove', 'origin');
    writeFileSync(join(repo, 'caixa.txt'), '1\n');
    await refresh();
    await entry().getByText('sem remoto').waitFor();
    await entry().getByRole('button', { name: 'Commit e push', exact: true }).click();
    await entry().getByRole('textbox', { name: 'Mensagem do commit', exact: true }).fill('Caixa');
    await entry().getByRole('button', { name: 'Commitar e enviar', exact: true }).click();
    const error = entry().getByRole('alert');
    await error.getByText('O commit foi criado, mas o repositório não tem um remoto "origin" para o push.').waitFor({ timeout: 30_000 });
    await entry().getByText('Sem alterações').waitFor();
    expect(await entry().getByRole('textbox', { name: 'Mensagem do commit', exact: true }).count()).toBe(0);
    expect(git(home, repo, 'log', '-1', '--format=%s')).toBe('Caixa');
    await refresh();
    await expect.poll(() => error.count()).toBe(0);
    // "Push" alone makes no commit, and says only what is missing.
    await entry().getByRole('button', { name: 'Push', exact: true }).click();
    await error.getByText('O repositório não tem um remoto "origin" para o push.').waitFor({ timeout: 30_000 });
  });
});
