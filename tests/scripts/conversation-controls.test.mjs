// The conversation controls and background work of a coordinated session,
// through the real program (`kestrova --serve`) with the pinned Claude Code
// and Codex against stand-ins of their model APIs: earlier conversations
// listed and resumed, a fresh conversation, compaction, a background command
// stopped, and workers of the other tool.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { eventually } from './fixtures/eventually.mjs';
import { KESTROVA_BIN, openPage, processesOfHome } from './fixtures/kestrova-page.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

const agentOf = (tool, cwd, extra = {}) => ({ id: ID, workspaceId: 'w1', name: 'Ana', tool, cwd, role: 'Desenvolvedor', ...extra });
const graphOf = (agent) => ({ agents: [agent], links: [] });

const mentions = (request, text) => JSON.stringify(request).includes(text);

// The program on a throwaway home with both stand-ins; steps by the prompt's heading.
async function programWith(t, { anthropic = {}, responses = {} } = {}, home = throwawayHome(t)) {
  const claude = await startAnthropicStandin(anthropic);
  const codex = await startResponsesStandin(responses);
  home.defer(() => claude.close());
  home.defer(() => codex.close());
  const env = withPinnedTools({ ...claudeEnv(home, claude.url), ...codexEnv(home, codex.url) });
  const page = await openPage(env);
  home.defer(() => page.stop());
  return { home, page, claude, codex };
}

async function openAgent(page, agent) {
  const from = page.events.length;
  assert.equal(await page.call('agent_configure', { graph: graphOf(agent) }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle', from);
}

// Sends a task and waits for its result; the conversation it ran in.
async function turn(page, text) {
  const from = page.events.length;
  await page.call('agent_send', { id: ID, text });
  const result = await page.waitFor('result', () => true, from);
  assert.equal(result.payload.error, false, JSON.stringify(result.payload));
  const session = page.events.slice(from).findLast((e) => e.kind === 'session' && e.payload.sessionId);
  return { from, result, conversation: result.payload.sessionId || session?.payload.sessionId };
}

async function listed(page) {
  const from = page.events.length;
  assert.equal(await page.call('agent_sessions', { id: ID }), null);
  return (await page.waitFor('sessions', () => true, from)).payload;
}

const sleepsOf = (home) =>
  processesOfHome(home).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0].endsWith('sleep');
    } catch {
      return false;
    }
  });

const FOR_TOOL = {
  claude: (steps) => ({ anthropic: steps }),
  codex: (steps) => ({ responses: steps }),
};

for (const tool of ['claude', 'codex']) {
  test(`${tool}: conversations cleared, listed, resumed and compacted`, { skip: NO_PROGRAM }, async (t) => {
    const { home, page, ...apis } = await programWith(
      t,
      FOR_TOOL[tool]({
        Lembre: [{ text: 'Anotado.' }],
        'Qual era a palavra': [{ text: 'Não sei.' }, { text: 'Era abacaxi.' }],
      }),
    );
    const api = tool === 'claude' ? apis.claude : apis.codex;
    await openAgent(page, agentOf(tool, home.work));
    const first = await turn(page, 'Lembre da palavra abacaxi');

    let second;
    await t.test('after clear the next request carries nothing old', async () => {
      assert.equal(await page.call('agent_clear', { id: ID }), null);
      second = await turn(page, 'Qual era a palavra?');
      assert.equal(second.result.payload.text, 'Não sei.');
      assert.notEqual(second.conversation, first.conversation);
      assert.ok(!mentions(api.turns.at(-1), 'abacaxi'));
    });

    await t.test('both conversations are listed and the first is resumed', async () => {
      const { items, current } = await listed(page);
      const ids = items.map((item) => item.id);
      assert.ok(ids.includes(first.conversation) && ids.includes(second.conversation), JSON.stringify(items));
      assert.equal(current, second.conversation);
      const from = page.events.length;
      assert.equal(await page.call('agent_resume', { id: ID, sessionId: first.conversation }), null);
      await page.waitFor('resumed', () => true, from);
      const again = await turn(page, 'Qual era a palavra?');
      assert.equal(again.result.payload.text, 'Era abacaxi.');
      assert.ok(mentions(api.turns.at(-1), 'abacaxi'));
    });

    await t.test('compact ends in compacted, the automatic result and idle', async () => {
      const from = page.events.length;
      assert.equal(await page.call('agent_compact', { id: ID }), null);
      const compacted = await page.waitFor('compacted', () => true, from);
      assert.match(compacted.payload.message, /^Conversa compactada(: [\d.]+ → [\d.]+ tokens de contexto)?\.$/);
      // The session is idle again as the automatic result is reported.
      const done = await page.waitFor('auto_result', () => true, from);
      const idle = await page.waitFor('state', (p) => p.state === 'idle', from);
      const end = Math.max(done.index, idle.index);
      const states = page.events.slice(from, end + 1).filter((e) => e.kind === 'state').map((e) => e.payload.state);
      assert.deepEqual(states, ['working', 'idle']);
      await assert.rejects(page.call('agent_background', { id: ID }), /Não há turno em andamento\./);
    });

    await t.test('no tool process outlives the program', async () => {
      assert.equal(await page.stop(), 0);
      assert.deepEqual(processesOfHome(home.home), []);
    });
  });
}

test('claude: a conversation made under another account folder is listed', { skip: NO_PROGRAM }, async (t) => {
  const { home, page } = await programWith(t, { anthropic: { Lembre: [{ text: 'Anotado.' }] } });
  // The first conversation is held in the tool's default folder.
  await openAgent(page, agentOf('claude', home.work));
  const { conversation } = await turn(page, 'Lembre da palavra abacaxi');
  await page.call('agent_stop', { id: ID });

  // The instance now runs under an account folder of its own.
  const account = join(home.root, 'conta-b');
  mkdirSync(account, { recursive: true });
  writeFileSync(join(account, 'settings.json'), JSON.stringify({ apiKeyHelper: 'echo sk-ant-test' }));
  await openAgent(page, agentOf('claude', home.work, { account }));
  const { items } = await listed(page);
  assert.ok(items.some((item) => item.id === conversation), JSON.stringify(items));
  const slug = home.work.replace(/[^a-zA-Z0-9]/g, '-');
  assert.ok(readFileSync(join(account, 'projects', slug, `${conversation}.jsonl`), 'utf8').includes('abacaxi'));
});

test('claude: a background command is stopped from its task and leaves no process', { skip: NO_PROGRAM }, async (t) => {
  const { home, page } = await programWith(t, {
    anthropic: {
      Durma: [
        { toolUse: { name: 'Bash', input: { command: 'sleep 600', run_in_background: true, description: 'Dormir' } } },
        { text: 'Deixei rodando.' },
      ],
    },
  });
  await openAgent(page, agentOf('claude', home.work, { bypassPermissions: true }));
  const { from } = await turn(page, 'Durma em segundo plano');
  const task = await page.waitFor('bg_task', (p) => p.backgrounded !== false, from);
  // The tool may report the task before its process has started.
  await eventually(() => sleepsOf(home.home).length === 1, 'o sleep começar');
  // A background process keeps the conversation: clear is refused.
  await assert.rejects(page.call('agent_clear', { id: ID }), /Há processos em segundo plano rodando nesta sessão/);

  const stopFrom = page.events.length;
  assert.equal(await page.call('agent_task_stop', { id: ID, taskId: task.payload.taskId }), null);
  const done = await page.waitFor('bg_task_done', (p) => p.taskId === task.payload.taskId, stopFrom);
  assert.equal(done.payload.status, 'stopped');
  // The tool reports the stop as it signals the process, which then ends.
  await eventually(() => sleepsOf(home.home).length === 0, 'o sleep terminar');
  assert.equal(await page.stop(), 0);
  assert.deepEqual(processesOfHome(home.home), []);
});

// A worker of the other tool: its real tool call comes back as output, its answer as the worker's result.
const WORKERS = [
  {
    parent: 'codex',
    worker: 'claude',
    steps: (work) => ({
      anthropic: { 'Leia o arquivo': [{ toolUse: { name: 'Read', input: { file_path: join(work, 'leia.txt') } } }, { text: 'O arquivo diz oi.' }] },
    }),
    line: (work) => new RegExp(`^Read ${join(work, 'leia.txt')}$`),
  },
  {
    parent: 'claude',
    worker: 'codex',
    steps: () => ({ responses: { 'Leia o arquivo': [{ command: 'cat leia.txt' }, { text: 'O arquivo diz oi.' }] } }),
    // Codex runs the command through a login shell.
    line: () => /^shell .*cat leia\.txt'?$/,
  },
];

for (const setup of WORKERS) {
  test(`a ${setup.worker} worker of a ${setup.parent} instance`, { skip: NO_PROGRAM }, async (t) => {
    const home = throwawayHome(t);
    writeFileSync(join(home.work, 'leia.txt'), 'oi\n');
    const { page } = await programWith(t, setup.steps(home.work), home);
    assert.equal(await page.call('agent_configure', { graph: graphOf(agentOf(setup.parent, home.work)) }), null);
    const from = page.events.length;
    assert.equal(await page.call('agent_worker', { id: ID, text: 'Leia o arquivo leia.txt', tool: setup.worker, model: '', effort: '' }), null);
    const started = await page.waitFor('bg_task', () => true, from);
    const id = started.payload.taskId;
    assert.match(id, /^ana~bg~[0-9a-f]{8}$/);
    const label = setup.worker === 'claude' ? 'Claude Code' : 'Codex';
    assert.equal(started.payload.command, label);
    await page.waitFor('worker_task', (p) => p.taskId === id && p.text === 'Leia o arquivo leia.txt', from);
    const output = await page.waitFor('bg_task_output', (p) => p.taskId === id, from);
    assert.match(output.payload.tail, setup.line(home.work));
    const result = await page.waitFor('worker_result', (p) => p.taskId === id, from);
    assert.deepEqual(result.payload, { taskId: id, label, status: 'completed', text: 'O arquivo diz oi.', errors: '' });
    const done = page.events.findIndex((e, i) => i >= from && e.kind === 'bg_task_done' && e.payload.taskId === id);
    assert.ok(done >= 0 && done < result.index, 'bg_task_done comes first');
    assert.equal(page.events[done].payload.status, 'completed');
    assert.ok(page.events.every((e) => e.instanceId !== id), 'nothing reaches the page under the worker id');
    assert.equal(await page.stop(), 0);
    assert.deepEqual(processesOfHome(home.home), []);
  });
}
