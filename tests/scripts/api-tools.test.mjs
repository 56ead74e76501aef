// An agent linked to an API card calls the user's API through the real
// program: the pinned Claude Code, against a stand-in of its model API,
// calls the card's tool server, which sends the request with the card's
// token to a loopback stand-in of the API; a write on a read-only card is
// refused before anything is sent.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { delimiter, join } from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';
import { commandLinesContaining } from '../support/command_lines.mjs';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const TOKEN = 'tok-api-real-5c1e';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';
const API_STANDIN = new URL('../fixtures/api-standin.mjs', import.meta.url).pathname;
const TOOL = 'mcp__kestrova-api-loja__api_requisitar';

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

// The API stand-in on loopback: its address, and how many requests reached it.
async function startApi(home) {
  const child = spawn('node', [API_STANDIN, '127.0.0.1'], { stdio: ['pipe', 'pipe', 'inherit'] });
  home.defer(() => child.stdin.end());
  const url = (await createInterface({ input: child.stdout })[Symbol.asyncIterator]().next()).value;
  return { url, count: async () => Number(await (await fetch(`${url}/count`)).text()) };
}

// The command lines of the card tool servers running now.
const cardServerCommandLines = () => commandLinesContaining('card-mcp.mjs').map(({ line }) => line);

test('claude: an agent reads through its API card, and a write on a read-only card is refused', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const userApi = await startApi(home);
  const model = await startAnthropicStandin([
    { toolUse: { name: TOOL, input: { metodo: 'GET', caminho: '/echo/itens', query: { pagina: '2' } } } },
    { toolUse: { name: TOOL, input: { metodo: 'POST', caminho: '/echo/itens', corpo: '{"nome":"novo"}' } } },
    { text: 'Li os itens; a escrita foi recusada.' },
  ]);
  home.defer(() => model.close());
  const page = await openPage(withPinnedTools(claudeEnv(home, model.url)));
  home.defer(() => page.stop());

  const card = { id: 'c1', name: 'Loja', baseUrl: userApi.url, auth: { kind: 'bearer', token: TOKEN }, write: false };
  const graph = {
    agents: [{ id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Desenvolvedor', apis: [card], bypassPermissions: true }],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');

  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Liste os itens da loja e crie um novo' });
  const read = await page.waitFor('tool_use', () => true, from);
  const serverLines = cardServerCommandLines();
  const readDone = await page.waitFor('tool_result', (p) => p.id === read.payload.id, from);
  assert.equal(readDone.payload.error, false, JSON.stringify(readDone.payload));
  assert.match(readDone.payload.text, /200/);
  assert.match(readDone.payload.text, /\/echo\/itens\?pagina=2/);
  assert.match(readDone.payload.text, new RegExp(`Bearer ${TOKEN}`), 'the card applied its token');

  const write = await page.waitFor('tool_use', (p) => p.id !== read.payload.id, from);
  const writeDone = await page.waitFor('tool_result', (p) => p.id === write.payload.id, from);
  assert.match(writeDone.payload.text, /A API "Loja" está como somente leitura para os agentes: POST não é permitido/);
  await page.waitFor('flow_report', () => true, from);
  assert.equal(await userApi.count(), 1, 'the refused write reached nothing');

  // The user sees the agent's call in the card's history.
  const history = await page.call('api_history', { id: 'c1' });
  assert.deepEqual(
    history.map(({ source, agent, method, path, status }) => ({ source, agent, method, path, status })),
    [{ source: 'Ana', agent: true, method: 'GET', path: '/echo/itens?pagina=2', status: 200 }],
  );
  // The block told the model about the card, and its server never had the token on its command line.
  assert.match(JSON.stringify(model.turns), /APIs HTTP \(ligadas pelo Kestrova\)/);
  assert.ok(serverLines.length > 0);
  for (const line of serverLines) assert.ok(!line.includes(TOKEN) && !line.includes('--token'), line);
});
