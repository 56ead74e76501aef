// A pull request opened from the Git panel through the real gh against a
// loopback stand-in of GitHub's API (tests/fixtures/github-standin.mjs):
// origin's URL names the test host, its push URL a local bare repository, so
// the push is real.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { toastText } from './support/shell_page';

const STANDIN = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/github-standin.mjs');

describe('a pull request from the Git panel', () => {
  const home = new DataHome();
  const origin = join(home.root, 'origin.git');
  const repo = join(home.root, 'loja');
  const standinFolder = join(home.root, 'github');
  const git = (folder: string, ...args: string[]) => execFileSync('git', ['-C', folder, ...args], { env: home.env, encoding: 'utf8' }).trim();
  let standin: ChildProcess;

  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Ana\n\temail = ana@exemplo.com\n[init]\n\tdefaultBranch = main\n');
  mkdirSync(repo);
  mkdirSync(standinFolder);
  writeFileSync(join(standinFolder, 'state.json'), JSON.stringify({ defaultBranch: 'main', pulls: [] }));
  execFileSync('git', ['init', '-q', '--bare', origin], { env: home.env });
  git(repo, 'init', '-q');
  writeFileSync(join(repo, 'LEIAME.md'), 'Loja\n');
  git(repo, 'add', 'LEIAME.md');
  git(repo, 'commit', '-q', '-m', 'Primeira versão');
  git(repo, 'remote', 'add', 'origin', origin);
  git(repo, 'push', '-q', '-u', 'origin', 'main');
  git(repo, 'remote', 'set-url', 'origin', 'https://github.test/o/r.git');
  git(repo, 'config', 'remote.origin.pushurl', origin);
  home.writeAppFile(
    'workspaces.json',
    JSON.stringify({
      version: 1,
      global: '',
      active: 'w-loja',
      workspaces: [{ id: 'w-loja', name: 'Loja', cwd: repo, instructions: '', nodes: [], edges: [], git: { enabled: true } }],
    }),
  );

  // Before the back end starts: it takes the stand-in's address from its environment.
  beforeAll(async () => {
    standin = spawn('node', [STANDIN, standinFolder], {
      env: { ...process.env, KESTROVA_GH_STATE: join(standinFolder, 'state.json'), KESTROVA_GH_LOG: join(standinFolder, 'log.jsonl') },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const [line] = await createInterface({ input: standin.stdout! })[Symbol.asyncIterator]().next().then((next) => [next.value as string]);
    const ready = JSON.parse(line) as { proxy: number; ca: string };
    Object.assign(home.extraEnv, {
      HTTPS_PROXY: `http://127.0.0.1:${ready.proxy}`,
      SSL_CERT_FILE: ready.ca,
      GH_HOST: 'github.test',
      GH_ENTERPRISE_TOKEN: 'token-de-teste',
      // gh 2.23's `auth token` answers for github.com only.
      GH_TOKEN: 'token-de-teste',
      GH_CONFIG_DIR: join(home.root, 'gh'),
    });
  });
  afterAll(async () => {
    const exited = new Promise((done) => standin.once('exit', done));
    standin.stdin!.end();
    await exited;
  });
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  const panel = () => page.getByRole('dialog', { name: 'Git' });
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
    await panel().getByRole('button', { name: 'Atualizar repositórios' }).click();
    await entry().getByText('1 arquivo alterado').waitFor();
    await entry().getByRole('button', { name: 'Abrir PR' }).click();
    const dialog = page.getByRole('dialog', { name: 'Abrir pull request' });
    await dialog.getByText('Você está em main. O PR sai de um branch novo:').waitFor();
    await dialog.getByLabel('Branch novo').fill('feat/tela');
    await dialog.getByRole('textbox', { name: 'Título do PR' }).fill('Tela nova');
    await dialog.getByRole('textbox', { name: 'Descrição do PR' }).fill('Mostra a tela nova.');
    await dialog.getByText('Commita 1 arquivo, envia feat/tela e abre o PR para main.').waitFor();
    await dialog.getByRole('button', { name: 'Abrir PR' }).click();
    await expect.poll(() => toastText(page), { timeout: 30_000 }).toBe('loja: PR #7 aberto.');
    await dialog.waitFor({ state: 'detached' });
    expect(git(origin, 'log', '-1', '--format=%s', 'feat/tela')).toBe('Tela nova');
    await entry().getByRole('button', { name: /#7 Tela nova/ }).waitFor();
    await entry().getByRole('button', { name: 'Enviar para o PR #7' }).waitFor();
  });
});
