// Terminal output rendered in the page against its floor: how long a shell
// instance in serve mode takes to show `seq 1 N` (about 39 MB for N =
// 5,000,000) in its visible node, against a raw pseudo-terminal reader running
// the same command (bench/raw_pty_read_bench), alternated in one run; and the
// longest main-thread task meanwhile (the page should stay under 200 ms).
//
// Run by hand after a build:
//   node bench/terminal_render_bench.mjs build/kestrova [N] [pairs] [--no-webgl]
// It starts `kestrova --serve` on a throwaway HOME holding one shell instance,
// drives /usr/bin/chromium headless (WebGL through its software renderer
// unless --no-webgl), opens the instance and, for each pair, enters
// `seq 1 N; echo <mark>` and waits until the emulator has parsed the mark's
// line and drawn two frames since. The ratio (floor time / page time) is
// printed last. Playwright comes from web/node_modules.
import { execFileSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchSnapshot, servedPage } from './served_page.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const webgl = !process.argv.includes('--no-webgl');
const program = resolve(args[0] ?? 'build/kestrova');
const floorProgram = join(dirname(program), 'bench', 'raw_pty_read_bench');
const count = Number(args[1] ?? 5_000_000);
const pairs = Number(args[2] ?? 5);
const LONG_TASK_LIMIT_MS = 200;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function workspace() {
  return benchSnapshot({
    nodes: [
      {
        id: 'aaaa0000-0000-4000-8000-000000000000',
        type: 'terminal',
        dragHandle: '.terminal-drag',
        position: { x: 40, y: 40 },
        style: { width: 760, height: 520 },
        data: { name: 'Bench', tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '' },
      },
    ],
  });
}

// Runs in the page: the node's emulator, found through the terminal pane's
// React props (the page exposes nothing for benchmarks).
function installProbe() {
  const body = document.querySelector('.terminal-body');
  const key = Object.keys(body).find((name) => name.startsWith('__reactFiber$'));
  let fiber = body[key];
  while (fiber && !fiber.memoizedProps?.widget) fiber = fiber.return;
  const terminal = fiber.memoizedProps.widget.current.terminal;
  window.__benchTerminal = terminal;
  window.__longTasks = [];
  new PerformanceObserver((list) =>
    list.getEntries().forEach((entry) => window.__longTasks.push({ start: entry.startTime, duration: entry.duration })),
  ).observe({ type: 'longtask' });
  return { cols: terminal.cols, rows: terminal.rows };
}

// Runs in the page: resolves once a line of the buffer is exactly `mark`,
// two frames after the write that parsed it.
function waitForMark(mark) {
  const terminal = window.__benchTerminal;
  const seen = () => {
    const buffer = terminal.buffer.active;
    for (let y = buffer.length - 1; y >= Math.max(0, buffer.length - terminal.rows - 2); y--)
      if (buffer.getLine(y)?.translateToString(true) === mark) return true;
    return false;
  };
  return new Promise((done) => {
    const check = () => {
      if (!seen()) return;
      listener.dispose();
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now())));
    };
    const listener = terminal.onWriteParsed(check);
    check();
  });
}

const { browser, url, close } = await servedPage(program, workspace, webgl ? [] : ['--disable-webgl'], { gpu: true });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  const card = page.locator('.terminal-card');
  await card.locator('.terminal-welcome button').click();
  await card.locator('.status-pill', { hasText: 'ativo' }).waitFor();
  const renderer = (await card.locator('.terminal-footer').textContent()).includes('WebGL') ? 'WebGL' : 'padrão';
  const grid = await page.evaluate(installProbe);
  await card.locator('.terminal-body').click();

  const floor = () => {
    const [ms, bytes] = execFileSync(floorProgram, [`seq 1 ${count}`, String(grid.cols), String(grid.rows)], { encoding: 'utf8' })
      .trim()
      .split(' ')
      .map(Number);
    return { ms, bytes };
  };
  const shown = async (n) => {
    const mark = `fim-${n}`;
    const waiting = page.evaluate(waitForMark, mark);
    await page.keyboard.insertText(`seq 1 ${count}; echo ${mark}`);
    const started = await page.evaluate(() => performance.now());
    await page.keyboard.press('Enter');
    return (await waiting) - started;
  };

  const floors = [];
  const times = [];
  let bytes = 0;
  for (let n = 0; n < pairs; n++) {
    if (n % 2 === 0) {
      ({ ms: floors[n], bytes } = floor());
      times[n] = await shown(n);
    } else {
      times[n] = await shown(n);
      ({ ms: floors[n], bytes } = floor());
    }
    console.log(`pair ${n + 1}: raw reader ${floors[n].toFixed(0)} ms, page ${times[n].toFixed(0)} ms`);
  }
  const tasks = await page.evaluate(() => window.__longTasks);
  const longest = tasks.reduce((top, task) => Math.max(top, task.duration), 0);
  const mb = bytes / 1e6;
  console.log(
    `${renderer} renderer, ${grid.cols}x${grid.rows}: ${mb.toFixed(1)} MB through the pseudo-terminal; raw reader median ` +
      `${median(floors).toFixed(0)} ms (${(mb / (median(floors) / 1000)).toFixed(1)} MB/s), page median ${median(times).toFixed(0)} ms ` +
      `(${(mb / (median(times) / 1000)).toFixed(1)} MB/s); long tasks ${tasks.length}, ` +
      `${tasks.filter((task) => task.duration > LONG_TASK_LIMIT_MS).length} over ${LONG_TASK_LIMIT_MS} ms, longest ${longest.toFixed(0)} ms`,
  );
  console.log(`ratio raw / page: ${(median(floors) / median(times)).toFixed(2)} (goal >= 0.5)`);
} finally {
  await close();
}
