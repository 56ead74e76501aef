// An agent linked to a PostgreSQL card through the real program: the pinned
// Claude Code, against a stand-in of its model API, runs the psql line of its
// databases block by Bash against a real server on loopback, reads the rows,
// and the server refuses its write on the read-only card.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { PostgresServer } from './fixtures/database-servers.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';

// psql as the program finds it: on PATH first.
const psqlOn = (path) => path.split(delimiter).map((dir) => join(dir, 'psql')).find((file) => existsSync(file)) ?? 'psql';

test('claude: the databases block psql line reads through the card, and the read-only card refuses a write', { skip: NO_PROGRAM }, async (t) => {
  const server = new PostgresServer();
  const down = await server.start();
  t.after(() => server.stop('SIGINT'));
  if (down) {
    t.skip(`PostgreSQL não subiu: ${down}`);
    return;
  }
  const made = server.admin(
    "create role leitor login password 'senha-leitor'; create table clientes (nome text); " +
      "insert into clientes values ('Ana'), ('Bia'); grant all on clientes to leitor",
  );
  assert.ok(made.ok, made.out);

  const home = throwawayHome(t);
  const path = `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${home.env.PATH}`;
  const psql = psqlOn(path);
  const line = (sql) => `"${psql}" "service=vendas" -c "${sql}"`;
  const model = await startAnthropicStandin([
    { toolUse: { name: 'Bash', input: { command: line('select nome from clientes order by nome'), description: 'Lê os clientes' } } },
    { toolUse: { name: 'Bash', input: { command: line("insert into clientes values ('Caio')"), description: 'Cria um cliente' } } },
    { text: 'Há 2 clientes: Ana e Bia. O banco recusou a escrita por ser somente leitura.' },
  ]);
  home.defer(() => model.close());
  const page = await openPage({ ...claudeEnv(home, model.url), PATH: path });
  home.defer(() => page.stop());

  const card = {
    id: 'd1', alias: 'vendas', engine: 'postgres', host: '127.0.0.1', port: server.port, database: 'postgres',
    user: 'leitor', password: 'senha-leitor', write: false, production: false, description: 'clientes da loja',
  };
  const graph = {
    agents: [{ id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Desenvolvedor', databases: [card], bypassPermissions: true }],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');

  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Quantos clientes há no banco vendas? Depois cadastre o Caio.' });
  const read = await page.waitFor('tool_use', () => true, from);
  const rows = await page.waitFor('tool_result', (p) => p.id === read.payload.id, from);
  assert.equal(rows.payload.error, false, JSON.stringify(rows.payload));
  assert.match(rows.payload.text, /Ana\n Bia\n\(2 rows\)/);
  const write = await page.waitFor('tool_use', (p) => p.id !== read.payload.id, from);
  const refused = await page.waitFor('tool_result', (p) => p.id === write.payload.id, from);
  assert.match(refused.payload.text, /cannot execute INSERT in a read-only transaction/);
  await page.waitFor('flow_report', () => true, from);
  assert.equal(server.admin('select count(*) from clientes').out, '2\n', 'the write reached nothing');

  // The line the model ran is the block's own, with the card's alias in it.
  const system = JSON.stringify(model.turns[0].system);
  assert.ok(system.includes('- vendas (PostgreSQL): banco postgres em 127.0.0.1:'), 'sem a linha do card');
  assert.ok(system.includes(JSON.stringify(`- PostgreSQL: "${psql}" "service=<apelido>" -c "select ..."`).slice(1, -1)), 'sem a nota do psql');
});
