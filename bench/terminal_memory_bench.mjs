// Memory of the page per terminal: the proportional set size (PSS) of the
// browser's processes with a workspace of no instance, of one running shell
// instance and of five (in a row, two in view; and all in view), each idle, in
// rounds that alternate them. The ratio printed last is the window with five
// terminals, two in view, over the empty one, counting the page's renderer and
// the GPU process that holds its WebGL contexts (the browser's own processes
// would only dilute it).
//
// Run by hand after a build:
//   node bench/terminal_memory_bench.mjs build/kestrova [rounds] [--no-webgl]
// Each measurement starts `kestrova --serve` on a throwaway HOME holding the
// workspace, drives /usr/bin/chromium headless (WebGL through its software
// renderer unless --no-webgl) with a 1280 x 800 window, opens every instance,
// waits for the page to be idle, collects garbage and reads
// /proc/<pid>/smaps_rollup of the page's renderer and of every process of the
// browser. Each round prints renderer / renderer and GPU process / the same
// without file-backed pages / whole browser. Playwright comes from web/node_modules.
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { benchSnapshot, servedPage } from './served_page.mjs';

const args = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const webgl = !process.argv.includes('--no-webgl');
const program = resolve(args[0] ?? 'build/kestrova');
const rounds = Number(args[1] ?? 5);
const SETTLE_MS = 3_000;
// Five shells starting on a busy machine.
const BOUND_MS = 120_000;

// Nodes of the size the instance dialog gives: in a row at full size, the
// window showing the first two (the others out of view to the right), or two
// to a row at the zoom that shows all of them.
function workspace(instances, allInView) {
  const nodes = Array.from({ length: instances }, (_, n) => ({
    id: `aaaa0000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: allInView ? { x: 40 + (n % 2) * 700, y: 40 + Math.floor(n / 2) * 460 } : { x: 40 + n * 700, y: 40 },
    style: { width: 660, height: 430 },
    data: { name: `Instância ${n + 1}`, tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '' },
  }));
  return benchSnapshot({ nodes, viewport: { x: 0, y: 0, zoom: allInView ? 0.55 : 1 } });
}

// PSS in MB, and the part of it not backed by files: the program's own code
// and libraries are shared with every other Chromium on the machine, which
// moves their share of PSS from run to run.
function pss(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0) / 1024;
    return { all: field('Pss'), own: field('Pss') - field('Pss_File') };
  } catch {
    return { all: 0, own: 0 }; // gone meanwhile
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

async function measure({ instances, allInView }) {
  const { browser, url, close } = await servedPage(program, () => workspace(instances, allInView), webgl ? [] : ['--disable-webgl'], {
    gpu: true,
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(url);
    await page.locator('.react-flow__renderer').waitFor();
    const cards = page.locator('.terminal-card');
    // A click event rather than a pointer: most nodes lie outside the window.
    for (let n = 0; n < instances; n++) await cards.nth(n).locator('.terminal-welcome button').dispatchEvent('click');
    for (let n = 0; n < instances; n++)
      await cards.nth(n).locator('.status-pill', { hasText: 'ativo' }).waitFor({ state: 'attached', timeout: BOUND_MS });
    const renderers = await page.locator('.terminal-footer').allTextContents();
    await page.waitForTimeout(SETTLE_MS);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(SETTLE_MS);
    // The page's renderer is the renderer whose PSS is largest; its WebGL
    // contexts live in the GPU process.
    const tree = browserTree(process.pid).map((proc) => ({ ...proc, ...pss(proc.pid) }));
    const own = tree.filter((proc) => proc.kind === 'gpu-process');
    own.push(tree.filter((proc) => proc.kind === 'renderer').reduce((top, proc) => (proc.all > top.all ? proc : top)));
    const sum = (procs, key) => procs.reduce((total, proc) => total + proc[key], 0);
    return {
      renderer: own.at(-1).all,
      page: sum(own, 'all'),
      pageOwn: sum(own, 'own'),
      total: sum(tree, 'all'),
      webgl: renderers.filter((text) => text.includes('WebGL')).length,
    };
  } finally {
    await close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const cases = {
  empty: { instances: 0, label: 'empty' },
  one: { instances: 1, label: 'one terminal' },
  five: { instances: 5, label: 'five in a row, two in view' },
  fiveInView: { instances: 5, allInView: true, label: 'five all in view' },
};
const results = new Map(Object.keys(cases).map((name) => [name, []]));
for (let round = 0; round < rounds; round++) {
  const order = round % 2 ? Object.keys(cases).reverse() : Object.keys(cases);
  for (const name of order) results.get(name).push(await measure(cases[name]));
  console.log(
    `round ${round + 1}: ` +
      Object.keys(cases)
        .map((name) => {
          const last = results.get(name).at(-1);
          const figures = [last.renderer, last.page, last.pageOwn, last.total].map((mb) => mb.toFixed(1)).join(' / ');
          return `${cases[name].label} ${figures} MB (${last.webgl} WebGL)`;
        })
        .join('; '),
  );
}
const figure = (name, key) => median(results.get(name).map((result) => result[key]));
const labels = {
  renderer: 'page renderer',
  page: 'renderer and GPU process',
  pageOwn: 'renderer and GPU process, not file-backed,',
  total: 'whole browser',
};
for (const key of Object.keys(labels)) {
  const [empty, one, five, fiveInView] = Object.keys(cases).map((name) => figure(name, key));
  console.log(
    `${labels[key]} PSS medians: empty ${empty.toFixed(1)} MB, one terminal ${one.toFixed(1)} MB (+${(one - empty).toFixed(1)}), ` +
      `five in a row ${five.toFixed(1)} MB (each further +${((five - one) / 4).toFixed(1)}), ` +
      `five in view ${fiveInView.toFixed(1)} MB (each further +${((fiveInView - one) / 4).toFixed(1)})`,
  );
}
const ratio = (name, key) => (figure(name, key) / figure('empty', key)).toFixed(2);
console.log(`five all in view / empty window, renderer and GPU process: PSS ${ratio('fiveInView', 'page')}, not file-backed ${ratio('fiveInView', 'pageOwn')}`);
console.log(
  `ratio five terminals (two in view) / empty window, renderer and GPU process: PSS ${ratio('five', 'page')}, ` +
    `not file-backed ${ratio('five', 'pageOwn')} (goal <= 1.5)`,
);
