// An agent linked to a browser card drives the card's browser through the
// real program: the pinned Claude Code, against a stand-in of its model API,
// opens a loopback page with the browser tool server the program gave it and
// reads the page's text back; closing the browser is refused to it.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const CARD = 'b1';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';
const tool = (name) => `mcp__kestrova-browser__${name}`;

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

async function startSite(t) {
  const site = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<title>Loja</title><h1>Ofertas da semana</h1><p>Frete grátis hoje</p>');
  });
  site.listen(0, '127.0.0.1');
  await once(site, 'listening');
  t.after(() => new Promise((resolve) => site.close(resolve)));
  return `http://127.0.0.1:${site.address().port}/`;
}

test('claude: a linked agent opens a page in the card browser and reads it; closing is refused', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const site = await startSite(t);
  const api = await startAnthropicStandin([
    { toolUse: { name: tool('browser_navigate'), input: { url: site } } },
    { toolUse: { name: tool('browser_snapshot'), input: {} } },
    { toolUse: { name: tool('browser_close'), input: {} } },
    { text: 'Li a página.' },
  ]);
  home.defer(() => api.close());
  const page = await openPage(withPinnedTools(claudeEnv(home, api.url)));
  home.defer(() => page.stop());
  // The card's browser goes before the program, so no Chromium outlives the test.
  home.defer(() => page.call('browser_stop', { id: CARD }).catch(() => {}));

  const graph = {
    agents: [
      {
        id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Testador',
        browsers: [{ id: CARD, name: 'Loja', url: '', description: '' }], bypassPermissions: true,
      },
    ],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');
  assert.equal(await page.call('browser_status', { id: CARD }), null);

  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Confira a página da loja' });
  await page.waitFor('flow_report', () => true, from);
  const results = page.events.slice(from).filter((e) => e.kind === 'tool_result').map((e) => e.payload);
  const uses = page.events.slice(from).filter((e) => e.kind === 'tool_use').map((e) => e.payload);
  const resultOf = (name) => {
    const use = uses.find((u) => u.name === tool(name));
    assert.ok(use, `sem chamada de ${name}: ${JSON.stringify(uses)}`);
    const result = results.find((r) => r.id === use.id);
    assert.ok(result, `sem resultado de ${name}`);
    return result;
  };

  const navigate = resultOf('browser_navigate');
  assert.equal(navigate.error, false, JSON.stringify(navigate));
  const snapshot = resultOf('browser_snapshot');
  assert.equal(snapshot.error, false, JSON.stringify(snapshot));
  assert.match(snapshot.text, /Ofertas da semana/);
  assert.match(snapshot.text, /Frete grátis hoje/);
  assert.equal(resultOf('browser_close').error, true);

  // The agent's first call started the card's browser, which still runs.
  const endpoint = await page.call('browser_status', { id: CARD });
  assert.ok(endpoint && endpoint.port > 0, JSON.stringify(endpoint));
  assert.match(JSON.stringify(api.turns), /NAVEGADOR/);
});
