// A developer, two reviewers and a tester linked through the real program
// (`kestrova --serve`), each a real CLI against a stand-in of its model API,
// two agents to a stand-in: Claude Code develops and reviews, Codex reviews
// and tests; the work passes the joint review and the tests and the developer
// records the flow in the workspace memory.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { eventually } from './fixtures/eventually.mjs';
import { KESTROVA_BIN, openPage, processesOfHome } from './fixtures/kestrova-page.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv, throwawayHome } from './fixtures/tool-env.mjs';

const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';
const TASK = 'Crie saudacao.txt com uma saudação.';
const GREETING = 'Olá, mundo!\n';

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

const git = (cwd, ...args) => execFileSync('git', ['-C', cwd, ...args], { stdio: 'pipe' });

// A loopback port nothing listens on.
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const agentOf = (id, name, tool, role, extra = {}) => ({ id, workspaceId: 'w1', name, tool, cwd: '', role, ...extra });
const reviewLink = (id, target, instructions) => ({ id, source: 'dev', target, mode: 'review', enabled: true, instructions, context: '', maxRounds: 3 });

test('a task passes reviewers of two CLIs and a tester, and the flow is recorded in memory', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  writeFileSync(join(home.work, 'LEIAME.md'), '# Projeto\n');
  git(home.work, 'init', '-q');
  git(home.work, 'add', '.');
  git(home.work, '-c', 'user.name=t', '-c', 'user.email=t@t', 'commit', '-q', '-m', 'início');
  const file = join(home.work, 'saudacao.txt');

  const claude = await startAnthropicStandin({
    'REGISTRO NA MEMÓRIA': [{ text: 'KESTROVA_MEMORY_SAVED\ndecisions/saudacao' }],
    'REVISÃO AUTOMÁTICA': [
      { toolUse: { name: 'Read', input: { file_path: file } } },
      { text: 'KESTROVA_APPROVED\nLi saudacao.txt: a saudação está certa.' },
    ],
    [TASK]: [
      { toolUse: { name: 'Write', input: { file_path: file, content: GREETING } } },
      { text: 'KESTROVA_IMPLEMENTED\nCriei saudacao.txt.' },
    ],
  });
  const codex = await startResponsesStandin({
    'REVISÃO AUTOMÁTICA': [{ command: 'cat saudacao.txt' }, { text: 'KESTROVA_APPROVED\nConferi saudacao.txt.' }],
    'TAREFA ORIGINAL': [{ command: 'grep -c Olá saudacao.txt' }, { text: 'KESTROVA_TESTS_PASSED\ngrep achou a saudação.' }],
  });
  home.defer(() => claude.close());
  home.defer(() => codex.close());
  const memoryUrl = `http://127.0.0.1:${await closedPort()}`;
  const env = withPinnedTools({ ...claudeEnv(home, claude.url), ...codexEnv(home, codex.url), AI_MEMORY_SERVER_URL: memoryUrl });
  const page = await openPage(env);
  home.defer(() => page.stop());
  const on = (instance) => (payload, event) => event.instanceId === instance;

  const memory = (access) => ({ workspace: 'loja', project: 'saudacao', access });
  const agents = [
    agentOf('dev', 'Dora', 'claude', 'Desenvolvedor', { cwd: home.work, bypassPermissions: true, memory: memory('write') }),
    agentOf('rc', 'Rui', 'claude', 'Revisor', { cwd: home.work }),
    agentOf('rx', 'Rita', 'codex', 'Revisor', { cwd: home.work }),
    agentOf('tx', 'Téo', 'codex', 'Testador', { cwd: home.work, memory: memory('read') }),
  ];
  const graph = {
    agents,
    links: [
      reviewLink('l1', 'rc', 'Confira o conteúdo.'),
      reviewLink('l2', 'rx', 'Confira o nome do arquivo.'),
      { id: 'f1', source: 'dev', target: 'tx', mode: 'forward', enabled: true, instructions: 'Confira com grep.', context: '', maxRounds: 3 },
    ],
  };

  await t.test('the four sessions open', async () => {
    assert.equal(await page.call('agent_configure', { graph }), null);
    for (const { id } of agents) {
      const from = page.events.length;
      await page.call('agent_start', { id });
      await page.waitFor('state', (p, e) => e.instanceId === id && p.state === 'idle', from);
    }
  });

  let from;
  await t.test('the task goes through both reviews and the tests to a memory record', async () => {
    from = page.events.length;
    await page.call('agent_send', { id: 'dev', text: TASK });
    const report = await page.waitFor('flow_report', on('dev'), from);
    assert.equal(report.payload.interrupted, false, JSON.stringify(page.events.slice(from)));
    const steps = ['group_approved', 'group_complete', 'memory_record', 'memory_recorded', 'flow_report'];
    const found = [];
    for (const kind of steps) found.push(await page.waitFor(kind, on('dev'), from));
    assert.deepEqual(found.map((e) => e.index), [...found.map((e) => e.index)].sort((a, b) => a - b));
    assert.equal(found[3].payload.message, 'Fluxo registrado na memória: decisions/saudacao.');
    assert.equal(readFileSync(file, 'utf8'), GREETING);
  });

  await t.test('each reviewer read the file with a real tool and approved', async () => {
    const approval = await page.waitFor('group_approved', on('dev'), from);
    assert.match(approval.payload.text, /^REVISOR Rui\nKESTROVA_APPROVED\nLi saudacao\.txt/);
    assert.match(approval.payload.text, /\n\nREVISOR Rita\nKESTROVA_APPROVED\nConferi saudacao\.txt\.$/);
    const claudeRead = claude.turns.find((turn) => JSON.stringify(turn.messages).includes('tool_result') && JSON.stringify(turn.messages).includes('REVISÃO AUTOMÁTICA'));
    assert.match(JSON.stringify(claudeRead.messages), /Olá, mundo!/);
    const codexRead = codex.turns.find((turn) => JSON.stringify(turn.input).includes('function_call_output') && JSON.stringify(turn.input).includes('REVISÃO AUTOMÁTICA'));
    assert.match(JSON.stringify(codexRead.input), /Olá, mundo!/);
  });

  await t.test("the tester ran a real command on the real diff and passed", async () => {
    const testing = codex.turns.find((turn) => JSON.stringify(turn.input).includes('INSTRUÇÃO PARA TESTES'));
    const request = JSON.stringify(testing.input);
    assert.match(request, /diff --git a\/saudacao\.txt b\/saudacao\.txt/);
    assert.match(request, /\+Olá, mundo!/);
    // grep counted one line with the greeting.
    const outputs = codex.turns
      .filter((turn) => JSON.stringify(turn.input).includes('INSTRUÇÃO PARA TESTES'))
      .flatMap((turn) => turn.input.filter((item) => item.type === 'function_call_output'));
    assert.ok(outputs.some((item) => /exited with code 0[\s\S]*Output:\n1\n/.test(item.output)), JSON.stringify(outputs));
    const complete = await page.waitFor('group_complete', on('tx'), from);
    assert.equal(complete.payload.text, 'TESTADOR tx\nKESTROVA_TESTS_PASSED\ngrep achou a saudação.');
  });

  // The memory server's port is closed: both CLIs still end their turns.
  await t.test('turns end normally with the memory server unreachable', async () => {
    for (const id of ['dev', 'tx']) {
      const results = page.events.slice(from).filter((e) => e.kind === 'result' && e.instanceId === id);
      assert.ok(results.length > 0, id);
      for (const result of results) assert.equal(result.payload.error, false, `${id}: ${JSON.stringify(result.payload)}`);
    }
  });

  await t.test('no adapter is left once the sessions are stopped, nor after the exit', async () => {
    for (const { id } of agents) assert.equal(await page.call('agent_stop', { id }), null);
    await eventually(() => processesOfHome(home.home).every((pid) => pid === String(page.pid)), 'os adaptadores terminarem');
    assert.equal(await page.stop(), 0);
    assert.deepEqual(processesOfHome(home.home), []);
  });
});
