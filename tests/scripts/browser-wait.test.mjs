// browser_wait_for of the browser tool server against a real Chromium, which
// a stand-in of the program's browser bridge hands over: a text is waited for
// as long as `seconds` says, the 30 s at most only when it says nothing;
// without a text, `seconds` is the whole wait. The tools open http and https
// pages only.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer as createBridge } from 'node:net';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { eventually } from './fixtures/eventually.mjs';
import { processesOfHome } from './fixtures/kestrova-page.mjs';
import { startSite } from './fixtures/loopback-site.mjs';
import { throwawayHome } from './fixtures/tool-env.mjs';

const sdk = (path) => import(pathToFileURL(join(SCRIPTS_DIR, 'node_modules/@modelcontextprotocol/sdk/dist/esm', path)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const CHROMIUM = '/usr/bin/chromium';

// Ended, with every process it started, before its profile folder goes:
// they write there until they end.
async function startChromium({ root, home, env, defer }) {
  const browser = spawn(
    CHROMIUM,
    ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--remote-debugging-port=0', `--user-data-dir=${join(root, 'perfil')}`, 'about:blank'],
    { env, detached: true, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  defer(async () => {
    process.kill(-browser.pid, 'SIGKILL');
    await eventually(() => processesOfHome(home).length === 0, 'o Chromium terminar');
  });
  for await (const line of createInterface({ input: browser.stderr })) {
    const ws = /DevTools listening on (ws:\/\/\S+)/.exec(line)?.[1];
    if (ws) return ws;
  }
  throw new Error('o Chromium terminou sem abrir o DevTools');
}

// Answers every request line with the browser's DevTools address.
async function startBridge(t, ws) {
  const bridge = createBridge((socket) => {
    createInterface({ input: socket }).once('line', () => socket.end(`${JSON.stringify({ port: 0, ws })}\n`));
  });
  bridge.listen(0, '127.0.0.1');
  await once(bridge, 'listening');
  t.after(() => new Promise((resolve) => bridge.close(resolve)));
  return `127.0.0.1:${bridge.address().port}`;
}

// The browser tool server on a fresh Chromium, with a page of its own; `call`
// answers {failed, text}.
async function browserServer(t) {
  const home = throwawayHome(t);
  const control = await startBridge(t, await startChromium(home));
  const site = await startSite(t, '<title>Loja</title><h1>Ofertas da semana</h1>');
  const client = new Client({ name: 'kestrova-test', version: '1.0.0' });
  await client.connect(
    new StdioClientTransport({
      command: 'node',
      args: [join(SCRIPTS_DIR, 'browser-mcp.mjs'), '--control', control, '--card', 'b1', '--output-dir', join(home.root, 'capturas')],
      env: { ...home.env, KESTROVA_BRIDGE_TOKEN: 'token' },
      stderr: 'inherit',
    }),
  );
  home.defer(() => client.close());
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    return { failed: result.isError === true, text: result.content[0].text };
  };
  return { site, call };
}

test('browser_wait_for waits for a text as long as its seconds say, and 0 looks once', async (t) => {
  const { site, call } = await browserServer(t);
  assert.equal((await call('browser_navigate', { url: site })).failed, false);
  // The longest wait the tool takes: a busy machine may need it to read a page that is already there.
  assert.deepEqual(await call('browser_wait_for', { text: 'Ofertas da semana', seconds: 30 }), {
    failed: false,
    text: '"Ofertas da semana" apareceu.',
  });
  // The page is there now: one look finds the text.
  assert.deepEqual(await call('browser_wait_for', { text: 'Ofertas da semana', seconds: 0 }), {
    failed: false,
    text: '"Ofertas da semana" está na página.',
  });
  const cases = [
    [1, '"Esgotado" não apareceu na página em 1 s.'],
    [0, '"Esgotado" não está na página agora.'],
    [2.5, '"Esgotado" não apareceu na página em 2,5 s.'],
  ];
  for (const [seconds, says] of cases) {
    const { failed, text } = await call('browser_wait_for', { text: 'Esgotado', seconds });
    assert.equal(failed, true, text);
    assert.ok(text.startsWith(says), `${seconds}: ${text}`);
  }
  // Without a text the seconds are the wait: 0 waits nothing.
  for (const args of [{ seconds: 0 }, { seconds: 1.5 }]) {
    assert.deepEqual(await call('browser_wait_for', args), { failed: false, text: `Esperei ${args.seconds.toLocaleString('pt-BR')} s.` });
  }
});

test('the browser tools open http and https pages only, read as the browser reads them', async (t) => {
  const { site, call } = await browserServer(t);
  assert.equal((await call('browser_navigate', { url: site })).failed, false);
  const tabs = async () => (await call('browser_tabs', { action: 'list' })).text;
  const before = await tabs();
  assert.equal(before, `0 (atual): Loja — ${site}`);
  const refused = [
    ['about:config', /http:\/\/ ou https:\/\//],
    ['about:blank', /http:\/\/ ou https:\/\//],
    ['ABOUT:blank', /http:\/\/ ou https:\/\//],
    [' \tabout:blank', /http:\/\/ ou https:\/\//],
    ['chrome://settings', /http:\/\/ ou https:\/\//],
    ['javascript:alert(1)', /http:\/\/ ou https:\/\//],
    ['view-source:http://127.0.0.1/', /http:\/\/ ou https:\/\//],
    ['FILE:///etc/passwd', /não abre arquivos locais \(file:\/\/\)/],
  ];
  for (const [url, says] of refused) {
    for (const [name, args] of [['browser_navigate', { url }], ['browser_tabs', { action: 'new', url }]]) {
      const { failed, text } = await call(name, args);
      assert.equal(failed, true, `${name} ${url}: ${text}`);
      assert.match(text, says, `${name} ${url}`);
    }
  }
  // Nothing was opened: the tab and its page are as they were.
  assert.equal(await tabs(), before);
  // A host and port without a scheme is an http page to the browser.
  const bare = site.replace(/^http:\/\//, '');
  assert.deepEqual(await call('browser_navigate', { url: bare }), { failed: false, text: `Página: ${site}\nTítulo: Loja` });
});
