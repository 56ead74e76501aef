// The real back end in serve mode on a throwaway data folder, and Chromium
// driving its page. Nothing here touches the real home folder.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';
import type { ConnectionBounds } from '../../../web/src/host/serve_transport';

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--disable-background-networking', '--disable-component-update', '--no-first-run', '--disable-gpu'];

function backendProgram(): string {
  const program = process.env.KESTROVA_BIN;
  if (!program) throw new Error('Defina KESTROVA_BIN com o caminho do executável kestrova.');
  return program;
}

// The back end's marker of a user who has seen the first-run tour.
export const TOUR_SEEN_MARKER = 'onboarding-done';
// The page's own marker of the same, in its local storage.
export const TOUR_SEEN_KEY = 'kestrova.onboardingDone';

// HOME and the XDG folders of one simulated user. Unless `newUser`, the user
// has seen the first-run tour, which would otherwise lie over the page.
export class DataHome {
  readonly root = mkdtempSync(join(tmpdir(), 'kestrova-e2e-'));
  readonly appData = join(this.root, 'data', 'com.kestrova.workspace');
  // More variables for the back end and the tools it starts (a stand-in API's address).
  readonly extraEnv: NodeJS.ProcessEnv = {};

  constructor({ newUser = false }: { newUser?: boolean } = {}) {
    if (!newUser) this.writeAppFile(TOUR_SEEN_MARKER, '');
  }

  get env(): NodeJS.ProcessEnv {
    return {
      ...process.env,
      ...this.extraEnv,
      HOME: this.root,
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_RUNTIME_DIR: this.root,
    };
  }

  // `name` may lie in a folder of data folder A, which is made.
  writeAppFile(name: string, text: string): void {
    const path = join(this.appData, name);
    mkdirSync(dirname(path), { recursive: true, mode: 0o700 });
    writeFileSync(path, text);
  }

  readAppFile(name: string): string {
    return readFileSync(join(this.appData, name), 'utf8');
  }

  // The snapshot the back end last stored, or null while there is none.
  storedSnapshot(): { workspaces: { name: string }[]; active: string; theme?: string } | null {
    try {
      return JSON.parse(this.readAppFile('workspaces.json'));
    } catch {
      return null;
    }
  }

  dispose(): void {
    rmSync(this.root, { recursive: true, force: true });
  }
}

// A private session bus with an unlocked throwaway keyring for the program it
// runs, which says its process id first (the shell's, which it becomes).
const IN_KEYRING = [
  'dbus-run-session',
  '--',
  'sh',
  '-c',
  'printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets >/dev/null && echo $$ && exec "$@"',
  'sh',
];

export interface BackendOptions {
  // The system's credential vault, where workspace exports keep their key.
  keyring?: boolean;
  // More arguments after --serve (a port).
  args?: string[];
  // More variables for this run only (a clock of its own: clockAt).
  env?: NodeJS.ProcessEnv;
}

// The variables that stop a run's wall clock at `ms` since the Unix epoch, as
// on a machine whose clock was set back (tests/support/clock_at.cpp).
export function clockAt(ms: number): NodeJS.ProcessEnv {
  const library = process.env.KESTROVA_CLOCK_AT;
  if (!library) throw new Error('Defina KESTROVA_CLOCK_AT com o caminho de libclock_at.so.');
  return { LD_PRELOAD: library, KESTROVA_TEST_CLOCK_MS: String(ms) };
}

export class Backend {
  private constructor(
    private readonly child: ChildProcess,
    // The back end's own process: the child, or the program inside the keyring's session.
    private readonly pid: number,
    readonly url: string,
  ) {}

  // Starts `kestrova --serve` and waits for the line with its address.
  static async start(home: DataHome, { keyring = false, args: more = [], env = {} }: BackendOptions = {}): Promise<Backend> {
    const serve = [backendProgram(), '--serve', ...more];
    const [program, ...args] = keyring ? [...IN_KEYRING, ...serve] : serve;
    const child = spawn(program, args, { env: { ...home.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = createInterface({ input: child.stdout! })[Symbol.asyncIterator]();
    const next = async () => {
      const line = await lines.next();
      if (line.done) throw new Error(`kestrova --serve saiu com ${child.exitCode} antes de mostrar o endereço.`);
      return line.value as string;
    };
    const started = async () => {
      const pid = keyring ? Number(await next()) : child.pid!;
      return new Backend(child, pid, await next());
    };
    return Promise.race([started(), new Promise<never>((_, reject) => child.once('error', reject))]);
  }

  // Stops the back end where it is (a stalled machine: its sockets stay open
  // and nothing answers on them), or lets it go on.
  pause(paused: boolean): void {
    process.kill(this.pid, paused ? 'SIGSTOP' : 'SIGCONT');
  }

  // SIGTERM runs the back end's exit clean-up; waits until it is gone (with
  // the keyring's session, which ends with it).
  async stop(): Promise<void> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const exited = new Promise((resolve) => this.child.once('exit', resolve));
    process.kill(this.pid, 'SIGTERM');
    // One stopped by pause() ends too.
    process.kill(this.pid, 'SIGCONT');
    await exited;
  }
}

export function launchBrowser(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_ARGS, ...extraArgs] });
}

// What Chromium reports on the console of a page whose program stalled, went
// away or came back: its refused or dropped sockets, and the page's question
// whether its token still opens the program at its address.
export const connectionNoise = (text: string): boolean =>
  /WebSocket connection to '.*' failed/.test(text) ||
  /^Failed to load resource: net::ERR_(CONNECTION_REFUSED|EMPTY_RESPONSE|CONNECTION_RESET)/.test(text);

export interface PageOptions {
  // A page without the back end (a browser preview) knows the tour was seen
  // only from its own storage: this writes it there first.
  tourSeen?: boolean;
  // The page's connection bounds (connectionBounds).
  bounds?: Partial<ConnectionBounds>;
  // The program goes away while the page is open: its connection noise is no problem.
  programAway?: boolean;
  // The page's time is the test's to stop (pauseNow) and go on (page.clock.resume).
  clock?: boolean;
}

// A page that records every console error (content-security-policy violations
// included) and every uncaught exception.
export async function openPage(
  browser: Browser,
  url: string,
  { tourSeen = false, bounds, programAway = false, clock = false }: PageOptions = {},
): Promise<{ page: Page; problems: string[] }> {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  if (tourSeen) await page.addInitScript((key) => localStorage.setItem(key, '1'), TOUR_SEEN_KEY);
  if (bounds) await connectionBounds(page, bounds);
  const problems: string[] = [];
  page.on('console', (message) => {
    if (message.type() === 'error' && !(programAway && connectionNoise(message.text()))) problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(error.message));
  if (clock) await page.clock.install();
  await page.goto(url);
  return { page, problems };
}

// How far a paused page clock is set on from the time the test read from it,
// so that the time it pauses at is never behind the page's own.
const CLOCK_STEP_MS = 100;

// Stops the page's time where it is (its clock installed first). A busy
// machine may let the page's time pass the moment asked for before the pause
// reaches it: asked again then.
export async function pauseNow(page: Page): Promise<void> {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      return await page.clock.pauseAt(now + CLOCK_STEP_MS);
    } catch (error) {
      if (!String(error).includes('Cannot fast-forward to the past')) throw error;
    }
  }
}

// A back end on `home` and a browser for the tests of one file, stopped and
// cleaned up after them. The back end may be replaced (a restart).
export function useKestrova(home: DataHome, browserArgs: string[] = [], backend: BackendOptions = {}) {
  const session = { home, backend: undefined as unknown as Backend, browser: undefined as unknown as Browser };
  beforeAll(async () => {
    [session.backend, session.browser] = await Promise.all([Backend.start(home, backend), launchBrowser(browserArgs)]);
  });
  afterAll(async () => {
    await session.browser?.close();
    await session.backend?.stop();
    home.dispose();
  });
  return session;
}

// Keeps every WebSocket the page opens from now on, so that a test can drop
// the page's connection (dropConnection).
export async function recordSockets(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const seen = window as unknown as { sockets: WebSocket[] };
    seen.sockets = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args: ConstructorParameters<typeof WebSocket>) {
        super(...args);
        seen.sockets.push(this);
      }
    };
  });
}

// A message the back end cannot read makes it close the page's connection.
export function dropConnection(page: Page): Promise<void> {
  return page.evaluate(() => (window as unknown as { sockets: WebSocket[] }).sockets.at(-1)!.send('{}'));
}

// Shortens (or lengthens) the bounds within which the page's connection must
// answer, for the pages `page` loads from now on.
export async function connectionBounds(page: Page, bounds: Partial<ConnectionBounds>): Promise<void> {
  await page.addInitScript((given) => (window.kestrovaConnectionBounds = given), bounds);
}
