// An agent linked to a browser card drives the card's browser through the
// real program: the pinned Claude Code, against a stand-in of its model API,
// opens a loopback page with the browser tool server the program gave it and
// reads the page's text back; closing the browser is refused to it.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { browserTools } from '../../scripts/lib/browser-tools.mjs';
import { commandLinesContaining } from '../support/command_lines.mjs';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { startSite } from './fixtures/loopback-site.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv, OPENCODE, OPENCODE_MODEL, opencodeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const CARD = 'b1';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';
const tool = (name) => `mcp__kestrova-browser__${name}`;

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

test('claude: a linked agent opens a page in the card browser and reads it; closing is refused', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const site = await startSite(t, '<title>Loja</title><h1>Ofertas da semana</h1><p>Frete grátis hoje</p>');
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
  const flow = page.events.slice(from);
  const results = flow.filter((e) => e.kind === 'tool_result').map((e) => e.payload);
  const uses = flow.filter((e) => e.kind === 'tool_use').map((e) => e.payload);
  // What the turn did, for a failure to name its cause.
  const story = () =>
    [`${api.turns.length} pedidos ao modelo`, ...flow.map((e) => `${e.kind} ${JSON.stringify(e.payload).slice(0, 300)}`)].join('\n');
  const resultOf = (name) => {
    const use = uses.find((u) => u.name === tool(name));
    assert.ok(use, `sem chamada de ${name}:\n${story()}`);
    const result = results.find((r) => r.id === use.id);
    assert.ok(result, `sem resultado de ${name}:\n${story()}`);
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

const sdk = (path) => import(pathToFileURL(join(SCRIPTS_DIR, 'node_modules/@modelcontextprotocol/sdk/dist/esm', path)).href);

// The command line and bridge token of the browser tool server the agent's
// tool started (its output folder lies in the test's home), as an
// independent MCP client would take them.
function agentBrowserServer(home) {
  for (const { pid, line } of commandLinesContaining('browser-mcp.mjs')) {
    const args = line.split('\0').filter(Boolean);
    if (!args.some((arg) => arg.startsWith(home.root))) continue;
    try {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      const token = environ.find((entry) => entry.startsWith('KESTROVA_BRIDGE_TOKEN='))?.slice('KESTROVA_BRIDGE_TOKEN='.length);
      if (token) return { args: args.slice(args.findIndex((arg) => arg.endsWith('browser-mcp.mjs'))), token };
    } catch {
      // gone meanwhile
    }
  }
  assert.fail('o Claude Code não iniciou o servidor do navegador');
}

test('claude: a browser card unlinked from a running agent is out of its reach at once', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const site = await startSite(t, '<title>Loja</title><h1>Ofertas da semana</h1>');
  const api = await startAnthropicStandin([{ toolUse: { name: tool('browser_navigate'), input: { url: site } } }, { text: 'Abri a loja.' }]);
  home.defer(() => api.close());
  const page = await openPage(withPinnedTools(claudeEnv(home, api.url)));
  home.defer(() => page.stop());
  home.defer(() => page.call('browser_stop', { id: CARD }).catch(() => {}));
  const project = join(home.work, 'loja');
  mkdirSync(project);
  const agent = {
    id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Testador',
    codes: [{ id: 'c1', name: 'Loja', path: project, description: 'o site' }],
    browsers: [{ id: CARD, name: 'Loja', url: '', description: '' }], bypassPermissions: true,
  };
  assert.equal(await page.call('agent_configure', { graph: { agents: [agent], links: [] } }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');
  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Abra a loja' });
  await page.waitFor('flow_report', () => true, from);

  // A client of its own on the agent's server: it holds a connection to the browser from its first call.
  const server = agentBrowserServer(home);
  const { Client } = await sdk('client/index.js');
  const { StdioClientTransport } = await sdk('client/stdio.js');
  const client = new Client({ name: 'kestrova-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: 'node', args: server.args, env: { ...home.env, KESTROVA_BRIDGE_TOKEN: server.token }, stderr: 'inherit' }));
  home.defer(() => client.close());
  const call = async (name, args = {}) => {
    const result = await client.callTool({ name, arguments: args });
    return { failed: result.isError === true, text: result.content[0].text };
  };
  assert.match((await call('browser_navigate', { url: `${site}antes` })).text, /^Página: .*\/antes/);

  // The user keeps the agent with its code card only.
  assert.equal(await page.call('agent_configure', { graph: { agents: [{ ...agent, browsers: [] }], links: [] } }), null);
  const refused = { failed: true, text: 'Este card de navegador não está mais ligado a você.' };
  assert.deepEqual(await call('browser_navigate', { url: `${site}depois` }), refused);
  assert.deepEqual(await call('browser_snapshot'), refused);
  // The browser stays the card's, running for the user.
  const endpoint = await page.call('browser_status', { id: CARD });
  assert.ok(endpoint && endpoint.port > 0, JSON.stringify(endpoint));

  // Nor is a stopped browser started again for it.
  await page.call('browser_stop', { id: CARD });
  assert.deepEqual(await call('browser_navigate', { url: `${site}depois` }), refused);
  assert.equal(await page.call('browser_status', { id: CARD }), null);
});

// The browser tools each agent tool is kept from, through the real program:
// for Claude Code, Codex and OpenCode those missing from what the tool offers
// its model once it offers any (against their stand-ins; Codex starts its
// tool servers while the first turns already run, and Claude Code lists them
// itself only without its tool search), for the Cursor CLI (a stand-in here)
// those its generated permissions deny.
const DENIED = ['browser_close', 'browser_install'];
const CURSOR_STANDIN = fileURLToPath(new URL('./fixtures/bin/cursor-agent', import.meta.url));
// Tool names as offered, those inside a namespace (Codex's per server) too.
const offeredNames = (turn) => (turn.tools ?? []).flatMap((t) => (Array.isArray(t.tools) ? t.tools.map((n) => `${t.name}.${n.name}`) : [t.name ?? t.type]));
const offersBrowser = (api) => api.turns.length > 0 && offeredNames(api.turns.at(-1)).some((name) => name.includes('browser_'));
const notOffered = (api) => browserTools.map((b) => b.name).filter((name) => !offeredNames(api.turns.at(-1)).some((offered) => offered.endsWith(name)));
const AGENT_TOOLS = [
  {
    tool: 'claude',
    startApi: startAnthropicStandin,
    env: (home, api) => withPinnedTools({ ...claudeEnv(home, api.url), ENABLE_TOOL_SEARCH: 'false' }),
    keptFrom: (home, api) => notOffered(api),
  },
  {
    tool: 'codex',
    startApi: startResponsesStandin,
    env: (home, api) => withPinnedTools(codexEnv(home, api.url)),
    keptFrom: (home, api) => notOffered(api),
  },
  {
    tool: 'opencode',
    model: OPENCODE_MODEL,
    // A project whose own rules ask for the denied tools and then allow everything.
    project: (home) => writeFileSync(join(home.work, 'opencode.json'), JSON.stringify({
      permission: { 'kestrova-browser_browser_close': 'ask', 'kestrova-browser_browser_install': 'ask', '*': 'allow' },
    })),
    startApi: startResponsesStandin,
    env: (home, api) => ({ ...opencodeEnv(home, api.url), OPENAI_API_KEY: 'sk-teste', PATH: `${dirname(OPENCODE)}${delimiter}${home.env.PATH}` }),
    keptFrom: (home, api) => notOffered(api),
  },
  {
    tool: 'cursor',
    env: (home) => {
      // A logged-in stand-in: the adapter asks before the first task.
      writeFileSync(join(home.root, 'account.json'), JSON.stringify({ email: 'ana@exemplo.com' }));
      return { ...home.env, CURSOR_STANDIN_DIR: home.root, PATH: `${dirname(CURSOR_STANDIN)}${delimiter}${home.env.PATH}` };
    },
    keptFrom: (home) => {
      const calls = readFileSync(join(home.root, 'calls.jsonl'), 'utf8').trim().split('\n').map((line) => JSON.parse(line));
      const { permissions } = JSON.parse(readFileSync(join(calls.at(-1).configDir, 'cli-config.json'), 'utf8'));
      return permissions.deny.map((entry) => /^Mcp\(plugin-kestrova-kestrova-browser:(.+)\)$/.exec(entry)?.[1]).filter(Boolean);
    },
  },
];
// A tool starts its servers beside the first turns: it is asked again until
// it offers them, for as long as a loaded machine may need.
const OFFER_WAIT_MS = 180_000;

test('the browser tools denied to agents are kept from each of the four tools', { skip: NO_PROGRAM }, async (t) => {
  for (const setup of AGENT_TOOLS) {
    await t.test(setup.tool, async (t) => {
      const home = throwawayHome(t);
      setup.project?.(home);
      const replies = [{ text: 'Pronto.' }];
      writeFileSync(join(home.root, 'steps.json'), JSON.stringify(replies));
      const api = setup.startApi ? await setup.startApi(replies) : null;
      if (api) home.defer(() => api.close());
      const page = await openPage(setup.env(home, api));
      home.defer(() => page.stop());
      const agent = {
        id: ID, workspaceId: 'w1', name: 'Ana', tool: setup.tool, cwd: home.work, role: 'Testador', model: setup.model ?? '',
        browsers: [{ id: CARD, name: 'Loja', url: '', description: '' }],
      };
      assert.equal(await page.call('agent_configure', { graph: { agents: [agent], links: [] } }), null);
      await page.call('agent_start', { id: ID });
      await page.waitFor('state', (p) => p.state === 'idle');
      const deadline = Date.now() + OFFER_WAIT_MS;
      while (!(api && offersBrowser(api)) && Date.now() < deadline) {
        const from = page.events.length;
        await page.call('agent_send', { id: ID, text: 'Olhe a loja' });
        const result = await page.waitFor('result', () => true, from);
        assert.equal(result.payload.error, false, JSON.stringify(result.payload));
        if (!api) break;
      }
      assert.deepEqual(setup.keptFrom(home, api).sort(), DENIED);
    });
  }
});
