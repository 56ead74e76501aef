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
// browser. Playwright comes from web/node_modules.
import { readFileSync, readdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { servedPage } from './served_page.mjs';

const args = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
const webgl = !process.argv.includes('--no-webgl');
const program = resolve(args[0] ?? 'build/kestrova');
const rounds = Number(args[1] ?? 5);
const SETTLE_MS = 3_000;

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
        viewport: { x: 0, y: 0, zoom: allInView ? 0.55 : 1 },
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

async function measure({ instances, allInView }) {
  const { browser, url, close } = await servedPage(program, () => workspace(instances, allInView), webgl ? [] : ['--disable-webgl'], {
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
          return `${cases[name].label} ${last.renderer.toFixed(1)} / ${last.page.toFixed(1)} / ${last.total.toFixed(1)} MB (${last.webgl} WebGL)`;
        })
        .join('; '),
  );
}
const figure = (name, key) => median(results.get(name).map((result) => result[key]));
const labels = { renderer: 'page renderer', page: 'renderer and GPU process', total: 'whole browser' };
for (const key of Object.keys(labels)) {
  const [empty, one, five, fiveInView] = Object.keys(cases).map((name) => figure(name, key));
  console.log(
    `${labels[key]} PSS medians: empty ${empty.toFixed(1)} MB, one terminal ${one.toFixed(1)} MB (+${(one - empty).toFixed(1)}), ` +
      `five in a row ${five.toFixed(1)} MB (each further +${((five - one) / 4).toFixed(1)}), ` +
      `five in view ${fiveInView.toFixed(1)} MB (each further +${((fiveInView - one) / 4).toFixed(1)})`,
  );
}
console.log(`five all in view / empty window, renderer and GPU process PSS: ${(figure('fiveInView', 'page') / figure('empty', 'page')).toFixed(2)}`);
console.log(
  `ratio five terminals (two in view) / empty window, renderer and GPU process PSS: ` +
    `${(figure('five', 'page') / figure('empty', 'page')).toFixed(2)} (goal <= 1.5)`,
);
