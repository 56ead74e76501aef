// Terminal output rendered in the page: how long a shell instance takes to show
// `seq 1 N` (about 39 MB for N = 5,000,000) in serve mode with its node visible,
// and the longest main-thread task meanwhile (the page should stay under 200 ms)
// with the time it began after the command was typed.
//
// Run by hand after a build:
//   node bench/terminal_render_bench.mjs build-canvas/kestrova [N]
// It starts `kestrova --serve` on a throwaway HOME, drives /usr/bin/chromium
// headless (WebGL through its software renderer, then the default renderer),
// creates a shell instance, runs `seq 1 N; exit` and waits for the exit line.
// Playwright comes from web/node_modules.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(join(here, '..', 'web', 'node_modules', 'playwright-core', 'index.mjs'));
const program = resolve(process.argv[2] ?? 'build/kestrova');
const count = Number(process.argv[3] ?? 5_000_000);
const LONG_TASK_LIMIT_MS = 200;

// Bytes `seq 1 count` prints.
function seqBytes(n) {
  let bytes = 0;
  for (let digits = 1, low = 1; low <= n; digits++, low *= 10) bytes += (Math.min(n, low * 10 - 1) - low + 1) * (digits + 1);
  return bytes;
}

async function run(label, browserArgs) {
  const home = mkdtempSync(join(tmpdir(), 'kestrova-bench-'));
  const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: home };
  const backend = spawn(program, ['--serve'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((done) => createInterface({ input: backend.stdout }).once('line', done));
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--disable-background-networking', '--disable-component-update', '--no-first-run', ...browserArgs],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.addInitScript(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) =>
        list.getEntries().forEach((entry) => window.__longTasks.push({ start: entry.startTime, duration: entry.duration })),
      ).observe({
        type: 'longtask',
        buffered: true,
      });
    });
    await page.goto(url);
    await page.getByRole('button', { name: 'Criar primeira instância' }).click();
    await page.getByRole('button', { name: 'Criar terminal' }).click();
    const card = page.locator('.terminal-card');
    await card.locator('.terminal-welcome button').click();
    await card.locator('.status-pill', { hasText: 'ativo' }).waitFor();
    const renderer = (await card.locator('.terminal-footer').textContent()).includes('WebGL') ? 'WebGL' : 'padrão';
    await card.locator('.terminal-body').click();
    const typed = await page.evaluate(() => {
      window.__longTasks = [];
      return performance.now();
    });
    const started = Date.now();
    await page.keyboard.type(`seq 1 ${count}; exit\n`);
    await card.locator('.status-pill', { hasText: 'encerrado' }).waitFor({ timeout: 600_000 });
    const delivered = Date.now() - started;
    // The emulator parses what it was handed in slices; two frames after its
    // queue drained the last line is on screen.
    await page.waitForFunction(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))),
      undefined,
      { timeout: 600_000 },
    );
    const shown = Date.now() - started;
    const tasks = await page.evaluate(() => window.__longTasks);
    const longest = tasks.reduce((top, task) => (task.duration > top.duration ? task : top), tasks[0]);
    const mb = seqBytes(count) / 1e6;
    console.log(
      `${label} (${renderer}): ${mb.toFixed(1)} MB; exit reached the page after ${delivered} ms, shown after ${shown} ms ` +
        `(${(mb / (shown / 1000)).toFixed(1)} MB/s); long tasks ${tasks.length}, ` +
        `${tasks.filter((task) => task.duration > LONG_TASK_LIMIT_MS).length} over ${LONG_TASK_LIMIT_MS} ms` +
        (longest ? `, longest ${longest.duration.toFixed(0)} ms at +${(longest.start - typed).toFixed(0)} ms` : ''),
    );
  } finally {
    await browser.close();
    backend.kill('SIGTERM');
    await new Promise((done) => backend.once('exit', done));
    rmSync(home, { recursive: true, force: true });
  }
}

await run('WebGL allowed', []);
await run('WebGL off', ['--disable-webgl']);
