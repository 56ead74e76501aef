// A log card receiving a heavy stream while a filter is set: the page's frame
// time with about 4 events a second of 2,000 lines each, against the same page
// with the card stopped, and the longest main-thread task meanwhile.
//
// Run by hand after a build:
//   node bench/log_card_frames_bench.mjs build/kestrova [seconds]
// It starts `kestrova --serve` on a throwaway HOME whose stored workspace holds
// one log card whose command prints a burst of 2,000 lines (one in 25 an
// error, one in 10 matching the filter) on every quarter second, drives
// /usr/bin/chromium headless, asked not to cap its frame rate (where it still
// does, the stopped card's gaps show the display's refresh), sets the filter
// and measures the gaps between animation frames in the page. The events the
// page receives are counted as they arrive and read only after the measurement.
// Playwright comes from web/node_modules.
import { writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { benchSnapshot, servedPage, UNCAPPED_FRAMES } from './served_page.mjs';
const program = resolve(process.argv[2] ?? 'build/kestrova');
const SECONDS = Number(process.argv[3] ?? 20);
const BURST = 2_000;
const FILTER = 'cliente 7';
// A frame longer than this missed at least one refresh of a 60 Hz display.
const MISSED_FRAME_MS = 2000 / 60;

// The card's command, run by node from its own file: a burst on every
// quarter second, kept on time however long a burst takes to write.
function stream(count) {
  const line = (i) => `${i % 25 === 0 ? 'ERROR' : 'INFO'} pedido ${i} do cliente ${i % 10} processado em ${i % 97} ms pelo worker api-${i % 8}\n`;
  const burst = Array.from({ length: count }, (_, n) => line(n + 1)).join('');
  let next = Date.now();
  const tick = () => {
    process.stdout.write(burst);
    next += 250;
    setTimeout(tick, Math.max(0, next - Date.now()));
  };
  tick();
}

const CARD_ID = 'dddd0000-0000-4000-8000-000000000001';
const snapshot = (folder, command) =>
  benchSnapshot({
    viewport: { x: 40, y: 40, zoom: 1 },
    logs: [
      {
        id: CARD_ID,
        position: { x: 0, y: 0 },
        size: { width: 900, height: 600 },
        links: [],
        name: 'Fluxo',
        source: 'command',
        path: '',
        command,
        cwd: folder,
        errors: '',
        notify: false,
        description: '',
      },
    ],
  });

// The page's kestrova-log messages, kept raw with their arrival time.
function countLogEvents() {
  const arrived = [];
  window.__logEvents = arrived;
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        if (typeof event.data === 'string' && event.data.includes('"kestrova-log"')) arrived.push([performance.now(), event.data]);
      });
    }
  };
}

// Gaps between animation frames for `ms`, and the longest task meanwhile.
function measureFrames(ms) {
  return new Promise((done) => {
    const gaps = [];
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
    });
    observer.observe({ type: 'longtask' });
    const started = performance.now();
    let last = started;
    const frame = (now) => {
      gaps.push(now - last);
      last = now;
      if (now - started < ms) requestAnimationFrame(frame);
      else {
        observer.disconnect();
        done({ gaps, longest, from: started, to: now });
      }
    };
    requestAnimationFrame(frame);
  });
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const at = (values, share) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * share))];

function describe(name, { gaps, longest }) {
  const missed = gaps.filter((gap) => gap > MISSED_FRAME_MS);
  const missedTime = missed.reduce((sum, gap) => sum + gap, 0);
  const total = gaps.reduce((sum, gap) => sum + gap, 0);
  return (
    `${name}: ${gaps.length} frames, median ${at(gaps, 0.5).toFixed(2)} ms, p95 ${at(gaps, 0.95).toFixed(2)} ms, ` +
    `p99 ${at(gaps, 0.99).toFixed(2)} ms, max ${at(gaps, 1).toFixed(2)} ms; ${missed.length} frames over ` +
    `${MISSED_FRAME_MS.toFixed(1)} ms taking ${((100 * missedTime) / total).toFixed(1)}% of the time; longest task ${longest.toFixed(0)} ms`
  );
}

const { close, browser, url } = await servedPage(
  program,
  (home) => {
    writeFileSync(join(home, 'stream.mjs'), `(${stream})(${BURST});\n`);
    return snapshot(home, `'${process.execPath}' stream.mjs`);
  },
  UNCAPPED_FRAMES,
);
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.addInitScript(countLogEvents);
  await page.goto(url);
  const card = page.locator('.log-node');
  await card.waitFor();
  await card.getByLabel('Filtrar log').fill(FILTER);
  await page.waitForTimeout(1_500);
  const idle = await page.evaluate(measureFrames, 5_000);

  await card.getByRole('button', { name: 'Iniciar log' }).click();
  // The view fills up to its 5,000 kept lines first.
  await page.waitForTimeout(3_000);
  const streaming = await page.evaluate(measureFrames, SECONDS * 1_000);
  await card.getByRole('button', { name: 'Parar log' }).click();

  const events = await page.evaluate(
    ({ from, to }) =>
      window.__logEvents.filter(([time]) => time >= from && time <= to).map(([, data]) => JSON.parse(data).payload.lines.length),
    { from: streaming.from, to: streaming.to },
  );
  const lines = events.reduce((sum, count) => sum + count, 0);
  const shown = await card.locator('.log-line').count();
  console.log(describe('stopped card, filter set', idle));
  console.log(describe('streaming card, filter set', streaming));
  console.log(
    `stream: ${events.length} events in ${((streaming.to - streaming.from) / 1000).toFixed(1)} s ` +
      `(${((1000 * events.length) / (streaming.to - streaming.from)).toFixed(2)} a second), ` +
      `${events.length ? Math.round(lines / events.length) : 0} lines an event (median ${events.length ? at(events, 0.5) : 0}), ` +
      `${shown} lines shown with the filter "${FILTER}" at the end`,
  );
} finally {
  await close();
}
