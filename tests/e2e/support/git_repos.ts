// Real git repositories for the browser tests, in the simulated user's home:
// the user's identity, a repository with a first commit, a bare origin, a
// workspace stored with Git on, and the GitHub stand-in for the real gh.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll } from 'vitest';
import type { DataHome } from './kestrova';

const GITHUB_STANDIN = resolve(dirname(fileURLToPath(import.meta.url)), '../../fixtures/github-standin.mjs');

export const git = (home: DataHome, folder: string, ...args: string[]) =>
  execFileSync('git', ['-C', folder, ...args], { env: home.env, encoding: 'utf8' }).trim();

export function commitFile(home: DataHome, folder: string, name: string, message: string): void {
  writeFileSync(join(folder, name), `${message}\n`);
  git(home, folder, 'add', name);
  git(home, folder, 'commit', '-q', '-m', message);
}

// A repository on main with one commit, pushed to a bare origin beside it.
export function repoWithOrigin(home: DataHome, name: string): { repo: string; origin: string } {
  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Ana\n\temail = ana@exemplo.com\n[init]\n\tdefaultBranch = main\n');
  const repo = join(home.root, name);
  const origin = join(home.root, `${name}-origin.git`);
  mkdirSync(repo);
  execFileSync('git', ['init', '-q', '--bare', origin], { env: home.env });
  git(home, repo, 'init', '-q');
  commitFile(home, repo, 'LEIAME.md', 'Primeira versão');
  git(home, repo, 'remote', 'add', 'origin', origin);
  git(home, repo, 'push', '-q', '-u', 'origin', 'main');
  return { repo, origin };
}

// One stored workspace, "Loja", in `folder`, with Git on.
export function gitWorkspace(home: DataHome, folder: string): void {
  const workspace = { id: 'w-loja', name: 'Loja', cwd: folder, instructions: '', nodes: [], edges: [], git: { enabled: true } };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: workspace.id, workspaces: [workspace] }));
}

// The stand-in of GitHub's API for the tests of one file, started before the
// back end (call before useKestrova), which finds it through its environment.
// Origin's URL then names the test host, its push URL stays the bare repository.
export function useGitHubStandin(home: DataHome, repo: string, origin: string): void {
  const folder = join(home.root, 'github');
  let standin: ChildProcess;
  beforeAll(async () => {
    mkdirSync(folder);
    writeFileSync(join(folder, 'state.json'), JSON.stringify({ defaultBranch: 'main', pulls: [] }));
    git(home, repo, 'remote', 'set-url', 'origin', 'https://github.test/o/r.git');
    git(home, repo, 'config', 'remote.origin.pushurl', origin);
    standin = spawn('node', [GITHUB_STANDIN, folder], {
      env: { ...process.env, KESTROVA_GH_STATE: join(folder, 'state.json'), KESTROVA_GH_LOG: join(folder, 'log.jsonl') },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const first = await createInterface({ input: standin.stdout! })[Symbol.asyncIterator]().next();
    const ready = JSON.parse(first.value as string) as { proxy: number; ca: string };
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
}
