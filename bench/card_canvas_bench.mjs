// Cards on the canvas: the frame time of a keystroke in a note and of a step
// of a card drag on a workspace of 20 instances and 300 notes, against the same
// workspace with only the note that is typed in and dragged, as a ratio.
//
// Run by hand after a build:
//   node bench/card_canvas_bench.mjs build/kestrova [keystrokes] [drag steps]
// It starts `kestrova --serve` on a throwaway HOME whose stored workspaces it
// writes first, drives /usr/bin/chromium headless without its frame-rate cap
// (so a frame takes as long as its work, not a display refresh), and measures
// in the page from the input event to the second animation frame after it:
// the note sends its edit in the first, the canvas draws it by the second.
// Playwright comes from web/node_modules.
import { resolve } from 'node:path';
import { servedPage, UNCAPPED_FRAMES } from './served_page.mjs';
const program = resolve(process.argv[2] ?? 'build/kestrova');
const KEYSTROKES = Number(process.argv[3] ?? 300);
const DRAG_STEPS = Number(process.argv[4] ?? 200);
const INSTANCES = 20;
const CARDS = 300;
// Measurements before these are the page warming up.
const WARM_UP = 20;

const uuid = (kind, n) => `${kind}0000-0000-4000-8000-${String(n).padStart(12, '0')}`;

function workspace(cards) {
  const nodes = Array.from({ length: INSTANCES }, (_, n) => ({
    id: uuid('aaaa', n),
    type: 'terminal',
    dragHandle: '.terminal-drag',
    position: { x: 70 + (n % 2) * 710, y: 100 + Math.floor(n / 2) * 480 },
    style: { width: 660, height: 430 },
    data: { name: `Instância ${n + 1}`, tool: 'shell', shell: 'bash', role: 'Livre', instructions: '', cwd: '' },
  }));
  // The first note is the one typed in and dragged, in view; the others fill
  // a grid to the left.
  const notes = Array.from({ length: cards }, (_, n) => ({
    id: uuid('bbbb', n),
    position: n === 0 ? { x: -330, y: 120 } : { x: -650 - (n % 20) * 270, y: 120 + Math.floor(n / 20) * 260 },
    links: [],
    title: `Nota ${n + 1}`,
    body: 'Lembretes e ideias do projeto.',
    color: ['amarelo', 'rosa', 'azul', 'verde', 'laranja'][n % 5],
  }));
  return {
    version: 1,
    global: '',
    workspaces: [{ id: uuid('cccc', 0), name: 'Bench', cwd: '', instructions: '', nodes, edges: [], notes, viewport: { x: 450, y: 40, zoom: 0.6 } }],
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];

async function run(cards) {
  const { close, browser, url } = await servedPage(program, () => workspace(cards), UNCAPPED_FRAMES);
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(url);
    const note = page.locator(`[data-id="note:${uuid('bbbb', 0)}"]`);
    await note.waitFor();
    await page.waitForFunction((count) => document.querySelectorAll('.react-flow__node-note').length === count, cards);
    await page.waitForTimeout(1_500);

    // Keystrokes: one character appended through the field's input event.
    const typing = await note.locator('textarea').evaluate(async (field, count) => {
      field.focus();
      const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
      const twoFrames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      const times = [];
      for (let i = 0; i < count; i++) {
        const started = performance.now();
        setValue.call(field, `${field.value}x`);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        await twoFrames();
        times.push(performance.now() - started);
      }
      return times;
    }, KEYSTROKES);

    // A drag by the note's strip: each pointer move, timed from its event to
    // the second frame after it.
    await page.evaluate(() => {
      window.__dragTimes = [];
      window.addEventListener(
        'mousemove',
        () => {
          const started = performance.now();
          requestAnimationFrame(() => requestAnimationFrame(() => window.__dragTimes.push(performance.now() - started)));
        },
        { capture: true },
      );
    });
    const strip = await note.locator('.note-strip').boundingBox();
    const x = strip.x + strip.width / 2;
    const y = strip.y + strip.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    for (let step = 1; step <= DRAG_STEPS; step++) {
      await page.mouse.move(x + (step % 100) * 2, y + (step % 50));
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    }
    await page.mouse.up();
    const dragging = (await page.evaluate(() => window.__dragTimes)).slice(1);
    return { typing: typing.slice(WARM_UP), dragging: dragging.slice(WARM_UP) };
  } finally {
    await close();
  }
}

const floor = await run(1);
const loaded = await run(CARDS);
for (const [name, key] of [
  ['note keystroke', 'typing'],
  ['card drag step', 'dragging'],
]) {
  const [base, full] = [floor[key], loaded[key]];
  console.log(
    `${name}: without the other cards median ${median(base).toFixed(2)} ms (p95 ${p95(base).toFixed(2)}), ` +
      `with ${CARDS} cards and ${INSTANCES} instances median ${median(full).toFixed(2)} ms (p95 ${p95(full).toFixed(2)}); ` +
      `ratio ${(median(full) / median(base)).toFixed(2)} (p95 ${(p95(full) / p95(base)).toFixed(2)}), ${full.length} samples`,
  );
}
