// A private Docker engine for the browser tests: Debian's dockerd with its own
// data root, exec root and socket (no bridge, no iptables), beside a loopback
// registry. It needs root; when it cannot start, `start` says why and leaves
// nothing behind, and the tests that need it are skipped.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { closeSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const DOCKERD = '/usr/sbin/dockerd';
const REGISTRY = '/usr/bin/docker-registry';
// The stand-in compose plugin of the engine-backed back-end suite.
const COMPOSE_STANDIN = resolve(dirname(fileURLToPath(import.meta.url)), '../../docker_cards/compose_plugin.sh');
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as { port: number };
  await new Promise((done) => server.close(done));
  return port;
}

const portOpen = (port: number) =>
  new Promise<boolean>((done) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => (socket.destroy(), done(true)));
    socket.once('error', () => done(false));
  });

const running = (child: ChildProcess) => child.exitCode === null && child.signalCode === null;

async function stopChild(child: ChildProcess | undefined, bound = 60_000): Promise<void> {
  if (!child || !running(child)) return;
  const exited = new Promise((done) => child.once('exit', done));
  child.kill('SIGTERM');
  if ((await Promise.race([exited.then(() => true), pause(bound).then(() => false)])) === false) {
    child.kill('SIGKILL');
    await exited;
  }
}

export class DockerEngine {
  private dockerd?: ChildProcess;
  private registryServer?: ChildProcess;
  private registryPort = 0;

  private constructor(readonly root: string) {}

  // The engine, or the reason it could not start.
  static async start(): Promise<DockerEngine | string> {
    if (process.getuid?.() !== 0) return 'o dockerd precisa de root';
    if (!existsSync(DOCKERD) || !existsSync(REGISTRY)) return `faltam ${DOCKERD} ou ${REGISTRY}`;
    const engine = new DockerEngine(mkdtempSync(join(tmpdir(), 'kestrova-docker-')));
    const failure = await engine.boot().catch((error: Error) => error.message);
    if (failure) {
      await engine.stop();
      return failure;
    }
    return engine;
  }

  // What the back end and the docker client need to reach this engine:
  // Debian's client first, not another one that may sit in /usr/local/bin.
  get env(): NodeJS.ProcessEnv {
    return { DOCKER_HOST: `unix://${join(this.root, 'docker.sock')}`, PATH: '/usr/bin:/bin:/usr/sbin:/sbin' };
  }

  get registry(): string {
    return `127.0.0.1:${this.registryPort}`;
  }

  async docker(...args: string[]): Promise<string> {
    const { stdout } = await run('/usr/bin/docker', args, { env: { ...process.env, ...this.env } });
    return stdout;
  }

  // The tags the registry holds for a repository (none when it has never seen it).
  async tags(repository: string): Promise<string[]> {
    const answer = await fetch(`http://${this.registry}/v2/${repository}/tags/list`);
    if (answer.status === 404) return [];
    return ((await answer.json()) as { tags: string[] | null }).tags ?? [];
  }

  // The stand-in compose plugin in `home`'s docker client, answering as `mode` says.
  installCompose(home: string, mode: string): void {
    mkdirSync(join(home, '.docker', 'cli-plugins'), { recursive: true });
    copyFileSync(COMPOSE_STANDIN, join(home, '.docker', 'cli-plugins', 'docker-compose'));
    writeFileSync(join(home, 'compose-mode'), mode);
  }

  private async boot(): Promise<string | undefined> {
    const log = openSync(join(this.root, 'dockerd.log'), 'w');
    this.dockerd = spawn(
      DOCKERD,
      [
        '--data-root', join(this.root, 'data'),
        '--exec-root', join(this.root, 'exec'),
        '--pidfile', join(this.root, 'docker.pid'),
        '-H', this.env.DOCKER_HOST!,
        '--bridge=none',
        '--iptables=false',
      ],
      { stdio: ['ignore', log, log] },
    );
    closeSync(log);
    const ready = await this.waitFor(async () => {
      if (!running(this.dockerd!)) throw new Error(`o dockerd saiu: ${this.lastLogLine()}`);
      return this.docker('version').then(
        () => true,
        () => false,
      );
    });
    if (!ready) return `o dockerd não respondeu: ${this.lastLogLine()}`;

    this.registryPort = await freePort();
    const config = join(this.root, 'registry.yml');
    writeFileSync(
      config,
      `version: 0.1\nstorage:\n  filesystem:\n    rootdirectory: ${join(this.root, 'registry')}\nhttp:\n  addr: ${this.registry}\n`,
    );
    this.registryServer = spawn(REGISTRY, ['serve', config], { stdio: 'ignore' });
    if (!(await this.waitFor(() => portOpen(this.registryPort)))) return 'o docker-registry não respondeu';
    return undefined;
  }

  private async waitFor(done: () => Promise<boolean>, bound = 60_000): Promise<boolean> {
    const deadline = Date.now() + bound;
    while (!(await done())) {
      if (Date.now() > deadline) return false;
      await pause(100);
    }
    return true;
  }

  private lastLogLine(): string {
    const lines = readFileSync(join(this.root, 'dockerd.log'), 'utf8').trim().split('\n');
    return lines.at(-1) ?? '';
  }

  // Containers, the registry and the daemon stopped, the daemon's mounts
  // released and every file removed.
  async stop(): Promise<void> {
    await stopChild(this.registryServer);
    if (this.dockerd && running(this.dockerd)) {
      const containers = (await this.docker('ps', '-aq').catch(() => '')).split('\n').filter(Boolean);
      if (containers.length > 0) await this.docker('rm', '-f', ...containers).catch(() => '');
    }
    await stopChild(this.dockerd);
    for (const folder of ['data', 'exec']) await run('umount', ['-R', join(this.root, folder)]).catch(() => undefined);
    rmSync(this.root, { recursive: true, force: true });
  }
}
