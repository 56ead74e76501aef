// The Git panel against the real back end and real git: a workspace whose
// folder is a clone of a local bare origin commits and pushes, pushes a commit
// made outside, and pulls one pushed from elsewhere.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText } from './support/shell_page';

describe('the Git panel', () => {
  const home = new DataHome();
  const origin = join(home.root, 'origin.git');
  const repo = join(home.root, 'loja');
  const other = join(home.root, 'outra');
  const git = (folder: string, ...args: string[]) => execFileSync('git', ['-C', folder, ...args], { env: home.env, encoding: 'utf8' }).trim();
  const commitFile = (folder: string, name: string, message: string) => {
    writeFileSync(join(folder, name), `${message}\n`);
    git(folder, 'add', name);
    git(folder, 'commit', '-q', '-m', message);
  };

  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Ana\n\temail = ana@exemplo.com\n[init]\n\tdefaultBranch = main\n');
  mkdirSync(repo);
  execFileSync('git', ['init', '-q', '--bare', origin], { env: home.env });
  git(repo, 'init', '-q');
  commitFile(repo, 'LEIAME.md', 'Primeira versão');
  git(repo, 'remote', 'add', 'origin', origin);
  git(repo, 'push', '-q', '-u', 'origin', 'main');
  execFileSync('git', ['clone', '-q', origin, other], { env: home.env });
  home.writeAppFile(
    'workspaces.json',
    JSON.stringify({
      version: 1,
      global: '',
      active: 'w-loja',
      workspaces: [{ id: 'w-loja', name: 'Loja', cwd: repo, instructions: '', nodes: [], edges: [], git: { enabled: true } }],
    }),
  );
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const panel = () => page.getByRole('dialog', { name: 'Git' });
  const entry = () => panel().locator('.git-repo', { hasText: 'loja' });
  const refresh = () => panel().getByRole('button', { name: 'Atualizar repositórios' }).click();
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

  it('commits the changes and pushes them to origin', async () => {
    writeFileSync(join(repo, 'preco.txt'), '10\n');
    await refresh();
    await entry().getByText('1 arquivo alterado').waitFor();
    await entry().getByRole('button', { name: 'Commit e push' }).click();
    await entry().getByText('Commita 1 arquivo e envia para origin/main.').waitFor();
    await entry().getByRole('textbox', { name: 'Mensagem do commit' }).fill('Preço novo');
    await entry().getByRole('button', { name: 'Commitar e enviar' }).click();
    await toast().toBe('loja: commit enviado para origin/main.');
    await entry().getByText('Sem alterações').waitFor();
    expect(git(origin, 'log', '-1', '--format=%s', 'main')).toBe('Preço novo');
    expect(git(repo, 'status', '--porcelain')).toBe('');
  });

  it('pushes a commit made outside the panel', async () => {
    commitFile(repo, 'frete.txt', 'Frete grátis');
    await refresh();
    await entry().getByRole('button', { name: 'Push', exact: true }).click();
    await toast().toBe('loja: push concluído.');
    expect(git(origin, 'log', '-1', '--format=%s', 'main')).toBe('Frete grátis');
    await expect.poll(() => entry().getByRole('button', { name: 'Push', exact: true }).count(), { timeout: 30_000 }).toBe(0);
  });

  it('pulls what was pushed from elsewhere', async () => {
    git(other, 'pull', '-q');
    commitFile(other, 'cupom.txt', 'Cupom de boas-vindas');
    git(other, 'push', '-q');
    await entry().getByRole('button', { name: 'Pull' }).click();
    await toast().toBe('loja: atualizado.');
    expect(git(repo, 'log', '-1', '--format=%s')).toBe('Cupom de boas-vindas');
  });
});
