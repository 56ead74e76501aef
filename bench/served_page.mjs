// What the page benchmarks start from: a throwaway data home holding the given
// workspaces, `kestrova --serve` on it and headless Debian Chromium.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(join(here, '..', 'web', 'node_modules', 'playwright-core', 'index.mjs'));

// Frames as fast as the page can draw them, not at the display's rate.
export const UNCAPPED_FRAMES = ['--disable-frame-rate-limit', '--disable-gpu-vsync'];

// A workspaces file holding one workspace, "Bench", with what `fields` gives
// (its nodes, cards and viewport).
export function benchSnapshot(fields) {
  return {
    version: 1,
    global: '',
    workspaces: [
      {
        id: 'cccc0000-0000-4000-8000-000000000000',
        name: 'Bench',
        cwd: '',
        instructions: '',
        nodes: [],
        edges: [],
        viewport: { x: 0, y: 0, zoom: 1 },
        ...fields,
      },
    ],
  };
}

// `prepare(home)` writes the files the workspaces name and answers the
// workspaces file's content. Answers {home, url, browser, close}. Without
// `gpu` the browser draws in software only (--disable-gpu); with it, WebGL and
// compositing run on the GPU process's software GL, as the browser tests do not.
export async function servedPage(program, prepare, browserArgs = [], { gpu = false } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'kestrova-bench-'));
  const appData = join(home, 'data', 'com.kestrova.workspace');
  mkdirSync(appData, { recursive: true, mode: 0o700 });
  writeFileSync(join(appData, 'workspaces.json'), JSON.stringify(prepare(home)));
  writeFileSync(join(appData, 'onboarding-done'), '');
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: home };
  const backend = spawn(program, ['--serve'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((done) => createInterface({ input: backend.stdout }).once('line', done));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      ...(gpu ? [] : ['--disable-gpu']),
      ...browserArgs,
    ],
  });
  const close = async () => {
    await browser.close();
    backend.kill('SIGTERM');
    await new Promise((done) => backend.once('exit', done));
    rmSync(home, { recursive: true, force: true });
  };
  return { home, url, browser, close };
}
