#!/usr/bin/env node
// The browser tool server of one browser card: asks the program's browser
// bridge for the card's DevTools address in every call that uses the browser
// (the program starts the browser when it is not running, and refuses once
// the card is no longer linked to the agent) and drives that browser with
// playwright-core. The bridge token comes from KESTROVA_BRIDGE_TOKEN or from
// the file --token-file names, never from the command line, which every local
// user can read. No browser is ever downloaded: the card's browser is the
// only one.
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { bridgeAsk } from './lib/bridge-ask.mjs';
import { CONSULT_REQUEST_LIMIT } from './lib/bridge-limits.mjs';
import { browserFailure } from './lib/browser-failure.mjs';
import { browserTools } from './lib/browser-tools.mjs';
import { isWebPage, pageAddress } from './lib/page-address.mjs';
import { requestTooLarge } from './lib/tool-arguments.mjs';
import { serveTools } from './lib/tool-server.mjs';

// Every call ends within this, under the 60 s MCP clients commonly wait.
const CALL_LIMIT_MS = 55_000;

const { values: options } = parseArgs({
  options: {
    control: { type: 'string', default: '' },
    card: { type: 'string', default: '' },
    'output-dir': { type: 'string', default: '' },
    url: { type: 'string', default: '' },
    'token-file': { type: 'string', default: '' },
  },
  strict: false,
});

function bridgeToken() {
  if (process.env.KESTROVA_BRIDGE_TOKEN) return process.env.KESTROVA_BRIDGE_TOKEN;
  if (!options['token-file']) return '';
  try {
    return readFileSync(options['token-file'], 'utf8').trim();
  } catch {
    return '';
  }
}
const token = bridgeToken();

class ToolError extends Error {}

// How long a browser that was just closed may take to be gone.
const CLOSE_WAIT_MS = 10_000;
// How long browser_wait_for waits for a text, unless told a shorter time.
const TEXT_WAIT_S = 30;

// The connection to the card's browser and the address it was made to.
let connection = null;
let reached = '';
// The tab the tools act on: the one chosen last, else the first open one.
let current = null;

// Leaves the card's browser to the user: its tabs stay, this server's
// connection goes.
async function letGo() {
  const leaving = connection;
  connection = null;
  reached = '';
  current = null;
  await leaving?.close().catch(() => {});
}

// Asked at each call's first use of the browser: the program answers only
// while the card is linked to this agent, and starts the browser when it is
// not running. A refusal ends this server's hold on the browser at once.
async function reach() {
  const reply = await bridgeAsk(options.control, { token, id: options.card, url: options.url });
  if (typeof reply.ws !== 'string') {
    await letGo();
    throw new ToolError(String(reply.error ?? 'Resposta inválida do Kestrova.'));
  }
  if (connection?.isConnected() && reached === reply.ws) return;
  await letGo();
  connection = await chromium.connectOverCDP(reply.ws);
  reached = reply.ws;
}

// Whether the program was asked during the call under way.
let asked = false;

// The connection, made again once it is lost (the user stopped or restarted
// the browser).
async function browser() {
  if (!asked || !connection?.isConnected()) await reach();
  asked = true;
  return connection;
}

async function pages() {
  const context = (await browser()).contexts()[0];
  return context ? context.pages() : [];
}
async function page() {
  const open = await pages();
  if (current && open.includes(current)) return current;
  current = open[0] ?? (await (await browser()).contexts()[0].newPage());
  return current;
}

async function pageHeader(tab) {
  return `Página: ${tab.url()}\nTítulo: ${await tab.title()}`;
}

// The refs of each tab's last snapshot: a ref from anywhere else is refused
// at once instead of waiting for an element that is not there.
const snapshotRefs = new WeakMap();

async function snapshot(tab) {
  const tree = await tab.ariaSnapshot({ mode: 'ai' });
  snapshotRefs.set(tab, new Set([...tree.matchAll(/\[ref=([a-z0-9]+)\]/gi)].map((match) => match[1])));
  return `${await pageHeader(tab)}\n\n${tree}`;
}

// The address the browser is given, read as it reads it: web pages only. A
// local file would hand the agent any file the user can read, and the
// browser's own pages (about:, chrome:) its settings.
function webPage(url) {
  if (isWebPage(url)) return pageAddress(url).href;
  if (pageAddress(url)?.protocol === 'file:')
    throw new ToolError(
      'O navegador do card não abre arquivos locais (file://): eles dariam ao agente qualquer arquivo que o usuário pode ler. ' +
        'Para ver uma página do projeto, sirva a pasta dela por HTTP (por exemplo, python3 -m http.server 8000 dentro da pasta) ' +
        'e abra http://127.0.0.1:8000/.',
    );
  throw new ToolError(`O navegador do card abre só endereços http:// e https://, e ${url} não é um deles.`);
}

function element(tab, ref) {
  if (typeof ref !== 'string' || !/^[a-z0-9]+$/i.test(ref))
    throw new ToolError('Informe o ref de um elemento, tirado de browser_snapshot.');
  const refs = snapshotRefs.get(tab);
  if (!refs) throw new ToolError('Tire um browser_snapshot desta aba antes: os refs dos elementos vêm dele.');
  if (!refs.has(ref))
    throw new ToolError(`O ref ${ref} não está no último browser_snapshot desta aba. Tire um novo snapshot e use um ref dele.`);
  return tab.locator(`aria-ref=${ref}`);
}

const handlers = {
  async browser_navigate({ url }) {
    if (typeof url !== 'string' || !url) throw new ToolError('Informe a url.');
    const address = webPage(url);
    const tab = await page();
    await tab.goto(address);
    return pageHeader(tab);
  },
  async browser_snapshot() {
    return snapshot(await page());
  },
  async browser_click({ ref }) {
    const tab = await page();
    await element(tab, ref).click({ timeout: 10_000 });
    return `Clicado.\n${await pageHeader(tab)}`;
  },
  async browser_type({ ref, text, submit }) {
    const tab = await page();
    const target = element(tab, ref);
    await target.fill(String(text ?? ''), { timeout: 10_000 });
    if (submit === true) await target.press('Enter');
    return 'Texto preenchido.';
  },
  async browser_press_key({ key }) {
    if (typeof key !== 'string' || !key) throw new ToolError('Informe a tecla.');
    await (await page()).keyboard.press(key);
    return `Tecla ${key} pressionada.`;
  },
  async browser_take_screenshot() {
    // The browser first: its start is where the program checks the folder.
    const shown = await page();
    const dir = options['output-dir'];
    mkdirSync(dir, { recursive: true, mode: 0o700 });
    const path = join(dir, `${options.card}-${Date.now()}.png`);
    await shown.screenshot({ path });
    return `Captura salva em ${path}`;
  },
  async browser_tabs({ action, index, url }) {
    const open = await pages();
    const at = Number.isInteger(index) ? index : -1;
    if (action === 'new') {
      const address = typeof url === 'string' && url ? webPage(url) : null;
      current = await (await browser()).contexts()[0].newPage();
      if (address) await current.goto(address);
    } else if (action === 'select' || action === 'close') {
      if (at < 0 || at >= open.length) throw new ToolError('Aba inexistente.');
      if (action === 'select') current = open[at];
      else await open[at].close();
    } else if (action !== 'list' && action !== undefined) {
      throw new ToolError('Ação desconhecida: use list, new, select ou close.');
    }
    const tabs = await pages();
    const active = await page();
    const lines = await Promise.all(
      tabs.map(async (tab, i) => `${i}${tab === active ? ' (atual)' : ''}: ${await tab.title()} — ${tab.url()}`),
    );
    return lines.join('\n');
  },
  async browser_wait_for({ text, seconds }) {
    // A blank text never gets here: its schema refuses it.
    const wanted = typeof text === 'string' ? text : null;
    if (wanted === null && typeof seconds !== 'number') {
      throw new ToolError('Falta o argumento "text" de browser_wait_for: diga o texto que deve aparecer, ou dê só "seconds" para esperar esse tempo.');
    }
    const tab = await page();
    if (wanted !== null) {
      // With seconds, the text is waited for that long at most; 0 looks once.
      const limit = typeof seconds === 'number' ? Math.min(Math.max(seconds, 0), TEXT_WAIT_S) : TEXT_WAIT_S;
      const shown = tab.getByText(text).first();
      if (limit === 0) {
        if (await shown.isVisible()) return `"${text}" está na página.`;
        throw new ToolError(`"${text}" não está na página agora. Veja a página com browser_snapshot, ou dê "seconds" para esperar por ele.`);
      }
      try {
        await shown.waitFor({ timeout: limit * 1000 });
      } catch (error) {
        if (error?.name !== 'TimeoutError') throw error;
        throw new ToolError(
          `"${text}" não apareceu na página em ${limit.toLocaleString('pt-BR')} s. Veja a página com browser_snapshot; se ela ainda carrega, espere de novo.`,
        );
      }
      return `"${text}" apareceu.`;
    }
    const wait = Math.min(Math.max(seconds, 0), TEXT_WAIT_S);
    await tab.waitForTimeout(wait * 1000);
    return `Esperei ${wait.toLocaleString('pt-BR')} s.`;
  },
  async browser_close() {
    const closing = await browser();
    // The program drops its DevTools connections once the browser is gone;
    // until then it would hand the next call the address of a closing browser.
    const gone = new Promise((resolve) => {
      closing.once('disconnected', resolve);
      setTimeout(resolve, CLOSE_WAIT_MS).unref();
    });
    const session = await closing.newBrowserCDPSession();
    await session.send('Browser.close');
    await gone;
    await letGo();
    return 'Navegador fechado.';
  },
  async browser_install() {
    throw new ToolError('O navegador é o do card do Kestrova; não há nada para instalar.');
  },
};

// A call that runs past the limit is answered then; the browser may still finish it.
function withinLimit(work) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new ToolError(`O navegador não terminou em ${CALL_LIMIT_MS / 1000} s. Confira com browser_snapshot antes de repetir.`)),
      CALL_LIMIT_MS,
    );
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

await serveTools({
  limit: CONSULT_REQUEST_LIMIT,
  name: 'kestrova-browser',
  tools: browserTools,
  async run(name, args) {
    // A call's arguments are bounded as the card tools' are.
    const tooLarge = requestTooLarge({ args }, CONSULT_REQUEST_LIMIT);
    if (tooLarge) return { text: tooLarge, failed: true };
    try {
      asked = false;
      return { text: await withinLimit(handlers[name](args)), failed: false };
    } catch (error) {
      return { text: error instanceof ToolError ? error.message : browserFailure(error), failed: true };
    }
  },
});
