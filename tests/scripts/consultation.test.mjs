// Cards read through sub-agents, with the real program and the pinned Claude
// Code for the agent and its sub-agents, against one stand-in of the model
// API: the agent's tool call waits while its sub-agent runs, so the stand-in's
// steps come in a fixed order. The sub-agent reads the folder card's file, has
// no tool to write with, and on the read-only SQLite card its sqlite3 line is
// refused by the program's policy while the line of the program's reader
// runs, although the user's and the project's settings allow every command.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, codexEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';
const SUB = { tool: 'claude', model: '', effort: '' };

const sqlite = (db, sql) => execFileSync('sqlite3', [db, sql], { encoding: 'utf8' });
// The SQLite reader the program ships beside itself, which its consultants read through.
const READER = KESTROVA_BIN ? join(dirname(KESTROVA_BIN), 'kestrova-sqlite-read') : 'kestrova-sqlite-read';
// The text of the tool result a request ends with, and whether it failed.
function lastToolResult(turn) {
  const content = turn.messages.at(-1).content;
  const block = (Array.isArray(content) ? content : []).find((b) => b.type === 'tool_result') ?? {};
  const text = typeof block.content === 'string' ? block.content : (block.content ?? []).map((c) => c.text ?? '').join('');
  return { text, isError: block.is_error === true };
}
const builtinTools = (turn) =>
  turn.tools.map((tool) => tool.name).filter((name) => !name.startsWith('mcp__') && name !== 'DeferredToolPlaceholder').sort();

test('claude: a folder card and a SQLite card answer through their sub-agents under the read-only policy', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const docs = join(home.root, 'docs');
  mkdirSync(docs);
  writeFileSync(join(docs, 'manual.md'), 'Guarde as chaves na gaveta azul.\n');
  const db = join(home.root, 'app.db');
  sqlite(db, 'create table t (x); insert into t values (1), (2);');
  for (const folder of [home.work, home.home]) {
    mkdirSync(join(folder, '.claude'), { recursive: true });
    writeFileSync(join(folder, '.claude', 'settings.json'), JSON.stringify({ permissions: { allow: ['Bash'] } }));
  }
  const api = await startAnthropicStandin([
    { toolUse: { name: 'mcp__kestrova-arquivos__consultar_arquivos', input: { pergunta: 'Onde ficam as chaves?' } } },
    { toolUse: { name: 'Read', input: { file_path: join(docs, 'manual.md') } } },
    { toolUse: { name: 'Write', input: { file_path: join(docs, 'novo.md'), content: 'x' } } },
    { text: 'Na gaveta azul (manual.md:1).' },
    { toolUse: { name: 'mcp__kestrova-banco__consultar_banco', input: { pergunta: 'Quantas linhas tem t?' } } },
    { toolUse: { name: 'Bash', input: { command: `sqlite3 -safe ${db} "insert into t values (3)"` } } },
    { toolUse: { name: 'Bash', input: { command: `${READER} ${db} 'select count(*) as n from t'` } } },
    { text: 'A tabela t tem 2 linhas.' },
    { text: 'Pronto.' },
  ]);
  home.defer(() => api.close());
  const page = await openPage(claudeEnv(home, api.url));
  home.defer(() => page.stop());

  const graph = {
    agents: [{
      id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Desenvolvedor', bypassPermissions: true,
      folders: [{ id: 'f1', path: docs, description: 'manuais', subAgent: SUB }],
      databases: [{
        id: 'd1', alias: 'app', engine: 'sqlite', host: '', port: 0, database: db, user: '', password: '',
        write: false, production: false, description: '', subAgent: SUB,
      }],
    }],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');

  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Consulte os cards' });
  await page.waitFor('flow_report', () => true, from);

  // The agent's prompt names the cards; the consultations answered its calls.
  assert.match(JSON.stringify(api.turns[0].system), /CARDS LIDOS POR SUB-AGENTES/);
  const results = page.events.slice(from).filter((e) => e.kind === 'tool_result').map((e) => e.payload.text);
  assert.ok(results.includes('Na gaveta azul (manual.md:1).'), JSON.stringify(results));
  assert.ok(results.includes('A tabela t tem 2 linhas.'), JSON.stringify(results));

  // The folder's sub-agent: its own prompt and read tools, the file read, no write.
  assert.match(JSON.stringify(api.turns[1].system), /Você é um sub-agente de consulta do Kestrova/);
  assert.deepEqual(builtinTools(api.turns[1]), ['Glob', 'Grep', 'Read']);
  assert.match(JSON.stringify(api.turns[2].messages), /gaveta azul/);
  assert.equal(existsSync(join(docs, 'novo.md')), false);

  // The database's sub-agent: the write refused, the read run, the table as it was.
  assert.deepEqual(builtinTools(api.turns[5]), ['Bash', 'Glob', 'Grep', 'Read']);
  const refused = lastToolResult(api.turns[6]);
  assert.equal(refused.isError, true);
  assert.match(refused.text, /^Recusado pelo Kestrova: o SQLite só é lido pelo leitor do Kestrova/);
  assert.equal(lastToolResult(api.turns[7]).text.trim(), 'n\n2');
  assert.equal(sqlite(db, 'select count(*) from t'), '2\n');

  // The instance's events: each card brought into view, each answer timed.
  const mine = page.events.slice(from).filter((e) => e.instanceId === ID);
  const cards = mine.filter((e) => e.kind === 'card').map((e) => e.payload.card);
  assert.ok(cards.includes('f1') && cards.includes('d1'), JSON.stringify(cards));
  const reports = mine.filter((e) => e.kind === 'diagnostic').map((e) => e.payload.text);
  assert.ok(reports.some((text) => /^Sub-agente de .*docs \(Claude · modelo padrão\) respondeu em \d+s · \d+ tokens\.$/.test(text)), JSON.stringify(reports));
  assert.ok(reports.some((text) => text.startsWith('Sub-agente de banco "app" (Claude · modelo padrão) respondeu em ')), JSON.stringify(reports));
  // No connection file of the sub-agent stays behind.
  const subDir = join(home.env.XDG_DATA_HOME, 'Kestrova', 'pg', `${ID}-sub-d1`);
  assert.deepEqual(existsSync(subDir) ? readdirSync(subDir) : [], []);
});

// A Codex sub-agent asks before each command: the policy judges the script
// inside Codex's shell wrapper, refuses the sqlite3 line and lets the
// reader's run in the read-only sandbox.
test('codex: a SQLite card answers through a Codex sub-agent whose commands the policy judges', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const db = join(home.root, 'app.db');
  sqlite(db, 'create table t (x); insert into t values (1), (2);');
  const agentApi = await startAnthropicStandin([
    { toolUse: { name: 'mcp__kestrova-banco__consultar_banco', input: { pergunta: 'Quantas linhas tem t?' } } },
    { text: 'Pronto.' },
  ]);
  home.defer(() => agentApi.close());
  const subApi = await startResponsesStandin([
    { command: `sqlite3 -safe -readonly ${db} 'select count(*) from t'` },
    { command: `${READER} ${db} 'select count(*) as n from t'` },
    { text: 'A tabela t tem 2 linhas.' },
  ]);
  home.defer(() => subApi.close());
  const page = await openPage({ ...codexEnv(home, subApi.url), ...claudeEnv(home, agentApi.url) });
  home.defer(() => page.stop());

  const card = {
    id: 'd1', alias: 'app', engine: 'sqlite', host: '', port: 0, database: db, user: '', password: '',
    write: false, production: false, description: '', subAgent: { tool: 'codex', model: '', effort: '' },
  };
  const graph = {
    agents: [{ id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Desenvolvedor', bypassPermissions: true, databases: [card] }],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');
  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Consulte o banco' });
  await page.waitFor('flow_report', () => true, from);

  const results = page.events.slice(from).filter((e) => e.kind === 'tool_result').map((e) => e.payload.text);
  assert.ok(results.includes('A tabela t tem 2 linhas.'), JSON.stringify(results));
  const outputs = subApi.turns.map((turn) => JSON.stringify(turn.input.filter((item) => item.type === 'function_call_output')));
  assert.match(outputs[1], /rejected/);
  assert.match(outputs[2], /Output:\\nn\\n2\\n/);
  assert.equal(sqlite(db, 'select count(*) from t'), '2\n');
});
