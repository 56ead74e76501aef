// The code viewer: the time from a click on a file in the tree to its first
// lines drawn, for a highlighted 2 MiB source file against a one-line file of
// the same grammar, as a ratio (the read, the grammar and the drawing of a
// large document over those of a trivial one).
//
// Run by hand after a build:
//   node bench/code_viewer_bench.mjs build/kestrova [rounds]
// It starts `kestrova --serve` on a throwaway HOME holding a folder with both
// files and a workspace with a code card on it, drives /usr/bin/chromium
// headless, and measures in the page from the click to the second animation
// frame after the file's first line is in the editor. Playwright comes from
// web/node_modules.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { servedPage } from './served_page.mjs';
const program = resolve(process.argv[2] ?? 'build/kestrova');
const ROUNDS = Number(process.argv[3] ?? 15);
const LIMIT = 2 * 1024 * 1024;
// Rounds before these are the page warming up.
const WARM_UP = 3;

function largeSource() {
  const lines = [];
  let size = 0;
  for (let n = 0; ; n++) {
    const line = `export const valor_${String(n).padStart(6, '0')} = calcula(${n}, "texto ${n % 97}", [${n % 7}, ${n % 11}]);\n`;
    if (size + line.length > LIMIT) break;
    lines.push(line);
    size += line.length;
  }
  return lines.join('');
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { close, browser, url } = await servedPage(program, (home) => {
  const project = join(home, 'projeto');
  mkdirSync(project);
  writeFileSync(join(project, 'grande.ts'), largeSource());
  writeFileSync(join(project, 'pequeno.ts'), 'export const valor_000000 = calcula(0, "texto 0", [0, 0]);\n');
  const card = { id: 'code-bench', name: 'bench', description: '', path: project, links: [], position: { x: 100, y: 100 } };
  return { version: 1, global: '', workspaces: [{ id: 'w-bench', name: 'Bench', cwd: project, instructions: '', nodes: [], edges: [], codes: [card] }] };
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  await page.locator('.code-node').getByRole('button', { name: 'Abrir' }).click();
  const viewer = page.getByRole('dialog', { name: 'Código bench' });
  await viewer.getByRole('list', { name: 'Arquivos do projeto' }).getByRole('button', { name: 'grande.ts' }).waitFor();

  const show = (name) =>
    page.evaluate(async (file) => {
      const button = [...document.querySelectorAll('.code-tree-file')].find((entry) => entry.textContent.trim() === file);
      const started = performance.now();
      button.click();
      await new Promise((done) => {
        const check = () =>
          document.querySelector('.code-tabs li.active')?.textContent.includes(file) &&
          document.querySelector('.cm-content .cm-line')?.textContent.startsWith('export const valor_000000')
            ? done()
            : requestAnimationFrame(check);
        check();
      });
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      return performance.now() - started;
    }, name);
  const closeTab = (name) => viewer.getByRole('button', { name: `Fechar ${name}` }).click();

  const times = { small: [], large: [] };
  for (let round = 0; round < ROUNDS + WARM_UP; round++) {
    const small = await show('pequeno.ts');
    await closeTab('pequeno.ts');
    const large = await show('grande.ts');
    await closeTab('grande.ts');
    if (round >= WARM_UP) {
      times.small.push(small);
      times.large.push(large);
    }
  }
  console.log(
    `code viewer, file shown: one line median ${median(times.small).toFixed(1)} ms, ` +
      `2 MiB median ${median(times.large).toFixed(1)} ms; ratio ${(median(times.large) / median(times.small)).toFixed(2)}, ${ROUNDS} rounds`,
  );
} finally {
  await close();
}
