// An agent linked to a log card and a Docker card through the real program:
// the pinned Claude Code, against a stand-in of its model API, searches the
// log and asks the Docker status through the card tool servers the program
// gave it, and its next task carries the error lines the log received since.
import assert from 'node:assert/strict';
import { appendFileSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { eventually } from './fixtures/eventually.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';

test('claude: log_buscar and docker_status answer, and the next task hears of new errors', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const api = await startAnthropicStandin([
    { toolUse: { name: 'mcp__kestrova-log-api__log_buscar', input: { padrao: 'erro' } } },
    { toolUse: { name: 'mcp__kestrova-docker-loja__docker_status', input: {} } },
    { text: 'Vi o erro.' },
    { text: 'Certo.' },
  ]);
  home.defer(() => api.close());
  const env = { ...claudeEnv(home, api.url), DOCKER_HOST: `unix://${join(home.root, 'sem-docker.sock')}` };
  env.PATH = `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}`;
  const page = await openPage(env);
  home.defer(() => page.stop());

  const logFile = join(home.work, 'app.log');
  writeFileSync(logFile, 'iniciando\nERRO: banco fora do ar\n');
  // The lines say "ERRO", which the default (English) error words miss: the card
  // names its own.
  const log = { id: 'log1', name: 'API', source: 'file', path: logFile, command: '', cwd: '', errors: 'erro', notify: true, description: '' };
  const docker = { id: 'dk1', name: 'Loja', cwd: home.work, compose: '', image: 'loja:1', write: false, description: '' };
  const graph = {
    agents: [
      {
        id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Desenvolvedor',
        bypassPermissions: true, logs: [log], dockers: [docker],
      },
    ],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  assert.equal(await page.call('log_start', { card: log }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');

  let from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Veja o log' });
  const search = await page.waitFor('tool_use', () => true, from);
  const found = await page.waitFor('tool_result', (p) => p.id === search.payload.id, from);
  assert.equal(found.payload.error, false, JSON.stringify(found.payload));
  assert.match(found.payload.text, /^1 ocorrência no log "API":\n/);
  assert.match(found.payload.text, /ERRO: banco fora do ar/);
  const status = await page.waitFor('tool_use', (p) => p.id !== search.payload.id, from);
  const statusResult = await page.waitFor('tool_result', (p) => p.id === status.payload.id, from);
  assert.equal(statusResult.payload.error, true);
  assert.match(statusResult.payload.text, /O Docker não está rodando/);
  await page.waitFor('flow_report', () => true, from);

  appendFileSync(logFile, 'ERRO: caiu de novo\n');
  await eventually(
    async () => (await page.call('log_snapshot', { id: 'log1' })).lines.some((line) => line.text === 'ERRO: caiu de novo'),
    'o card de log ler a linha nova',
  );
  from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'E agora?' });
  await page.waitFor('flow_report', () => true, from);
  const last = JSON.stringify(api.turns.at(-1));
  assert.ok(last.includes('[Kestrova] Erros novos nos logs ligados desde a sua tarefa anterior'), 'sem o aviso de erros');
  assert.ok(last.includes('1 linha de erro:\\nERRO: caiu de novo'), 'sem a linha de erro');
  await page.call('log_remove', { id: 'log1' });
});
