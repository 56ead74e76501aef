// Memory of the page per terminal: the proportional set size (PSS) of the
// browser's processes with a workspace of no instance, of one running shell
// instance and of five, each idle, in rounds that alternate the three. The
// ratio printed last is the window with five terminals over the empty one,
// counting the page's renderer and the GPU process that holds its WebGL
// contexts (the browser's own processes would only dilute it).
//
// Run by hand after a build:
//   node bench/terminal_memory_bench.mjs build/kestrova [rounds] [--no-webgl]
// Each measurement starts `kestrova --serve` on a throwaway HOME holding the
// workspace, drives /usr/bin/chromium headless (WebGL through its software
// renderer unless --no-webgl) with a 1280 x 800 window, opens every instance,
// waits for the page to be idle, collects garbage and reads
// /proc/<pid>/smaps_rollup of the page's renderer and of every process of the
// browser. Playwright comes from web/node_modules.
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { servedPage } from './served_page.mjs';

const args = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const webgl = !process.argv.includes('--no-webgl');
const program = resolve(args[0] ?? 'build/kestrova');
const rounds = Number(args[1] ?? 5);
const SETTLE_MS = 3_000;

// Five nodes of the size the instance dialog gives, two to a row, all in the
// window at the zoom a user needs to see them side by side.
function workspace(instances) {
  const nodes = Array.from({ length: instances }, (_, n) => ({
    id: `aaaa0000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: 40 + (n % 2) * 700, y: 40 + Math.floor(n / 2) * 460 },
    style: { width: 660, height: 430 },
    data: { name: `Instância ${n + 1}`, tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '' },
  }));
  return {
    version: 1,
    global: '',
    workspaces: [
      {
        id: 'cccc0000-0000-4000-8000-000000000000',
        name: 'Bench',
        cwd: '',
        instructions: '',
        nodes,
        edges: [],
        viewport: { x: 0, y: 0, zoom: 0.55 },
      },
    ],
  };
}

function pssKb(pid) {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch {
    return 0; // gone meanwhile
  }
}

// The browser's processes (all under this one, as is the back end), each
// with its kind: renderer, gpu-process, utility or the browser itself.
function browserTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  const visit = (pid) => {
    let command = '';
    try {
      command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return;
    }
    if (command.includes('chromium')) tree.push({ pid, kind: /--type=([\w-]+)/.exec(command)?.[1] ?? 'browser' });
    (children.get(pid) ?? []).forEach(visit);
  };
  visit(root);
  return tree;
}

async function measure(instances) {
  const { browser, url, close } = await servedPage(program, () => workspace(instances), webgl ? [] : ['--disable-webgl'], {
    gpu: true,
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(url);
    await page.locator('.react-flow__renderer').waitFor();
    const cards = page.locator('.terminal-card');
    for (let n = 0; n < instances; n++) await cards.nth(n).locator('.terminal-welcome button').click();
    for (let n = 0; n < instances; n++) await cards.nth(n).locator('.status-pill', { hasText: 'ativo' }).waitFor();
    const renderers = await page.locator('.terminal-footer').allTextContents();
    await page.waitForTimeout(SETTLE_MS);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(SETTLE_MS);
    // The page's renderer is the renderer whose PSS is largest; its WebGL
    // contexts live in the GPU process.
    const tree = browserTree(process.pid).map((proc) => ({ ...proc, pss: pssKb(proc.pid) / 1024 }));
    const renderer = Math.max(...tree.filter((proc) => proc.kind === 'renderer').map((proc) => proc.pss));
    const gpu = tree.filter((proc) => proc.kind === 'gpu-process').reduce((sum, proc) => sum + proc.pss, 0);
    const total = tree.reduce((sum, proc) => sum + proc.pss, 0);
    return { renderer, page: renderer + gpu, total, webgl: renderers.filter((text) => text.includes('WebGL')).length };
  } finally {
    await close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sizes = [0, 1, 5];
const results = new Map(sizes.map((size) => [size, []]));
for (let round = 0; round < rounds; round++) {
  const order = round % 2 ? [...sizes].reverse() : sizes;
  for (const size of order) results.get(size).push(await measure(size));
  console.log(
    `round ${round + 1}: ` +
      sizes
        .map((size) => {
          const last = results.get(size).at(-1);
          return (
            `${size} terminals ${last.renderer.toFixed(1)} MB renderer, ${last.page.toFixed(1)} MB with the GPU process, ` +
            `${last.total.toFixed(1)} MB browser (${last.webgl} WebGL)`
          );
        })
        .join('; '),
  );
}
const figure = (size, key) => median(results.get(size).map((result) => result[key]));
const labels = { renderer: 'page renderer', page: 'renderer and GPU process', total: 'whole browser' };
for (const key of Object.keys(labels)) {
  const [empty, one, five] = sizes.map((size) => figure(size, key));
  console.log(
    `${labels[key]} PSS medians: empty ${empty.toFixed(1)} MB, one terminal ` +
      `${one.toFixed(1)} MB (+${(one - empty).toFixed(1)}), five ${five.toFixed(1)} MB (each further +${((five - one) / 4).toFixed(1)})`,
  );
}
console.log(
  `ratio five terminals / empty window, renderer and GPU process PSS: ${(figure(5, 'page') / figure(0, 'page')).toFixed(2)} (goal <= 1.5)`,
);
