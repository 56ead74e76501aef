// A coordinated session of each main tool opened through the real program
// (`kestrova --serve`), driven by the page's commands and watched through
// its "kestrova-agent" events: the real adapter runs the real CLI against a
// stand-in of its model API.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage, processesOfHome } from './fixtures/kestrova-page.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';

// What differs between the tools: their API stand-in, environment, and how
// the model asks for a plain tool call and for one that needs approval.
const TOOLS = [
  {
    tool: 'claude',
    startApi: startAnthropicStandin,
    envFor: claudeEnv,
    read: (work) => ({ toolUse: { name: 'Read', input: { file_path: join(work, 'leia.txt') } } }),
    write: (work, file) => ({ toolUse: { name: 'Write', input: { file_path: join(work, file), content: 'feito' } } }),
    approvedTool: 'Write',
  },
  {
    tool: 'codex',
    startApi: startResponsesStandin,
    envFor: codexEnv,
    read: () => ({ command: 'cat leia.txt' }),
    write: (work, file) => ({ command: `printf feito > ${file}`, escalate: true }),
    approvedTool: 'shell',
  },
];

const graphOf = (tool, cwd) => ({
  agents: [{ id: ID, workspaceId: 'w1', name: 'Ana', tool, cwd, role: 'Desenvolvedor' }],
  links: [],
});

// The pinned CLIs come first on PATH, where the program looks them up.
const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

const states = (page, from, to) =>
  page.events.slice(from, to).filter((e) => e.kind === 'state').map((e) => e.payload.state);
const texts = (page, from, to) =>
  page.events.slice(from, to).filter((e) => e.kind === 'text').map((e) => e.payload.text).join('');

for (const setup of TOOLS) {
  test(`${setup.tool}: a session opened through the program`, { skip: NO_PROGRAM }, async (t) => {
    const home = throwawayHome(t);
    writeFileSync(join(home.work, 'leia.txt'), 'conteúdo lido\n');
    const api = await setup.startApi([
      { text: 'Anotado.' },
      setup.read(home.work),
      { text: 'Li.' },
      { hold: true },
      setup.write(home.work, 'saida.txt'),
      { text: 'Terminei.' },
      setup.write(home.work, 'negado.txt'),
      { text: 'Entendido, não gravei.' },
    ]);
    home.defer(() => api.close());
    const page = await openPage(withPinnedTools(setup.envFor(home, api.url)));
    home.defer(() => page.stop());
    const state = (name, from) => page.waitFor('state', (p) => p.state === name, from);
    // Sends a task and waits for the turn's result on the page.
    const turn = async (text) => {
      const from = page.events.length;
      await page.call('agent_send', { id: ID, text });
      const result = await page.waitFor('result', () => true, from);
      return { from, result };
    };
    let conversation;

    await t.test('opens and reports the ready session', async () => {
      assert.equal(await page.call('agent_configure', { graph: graphOf(setup.tool, home.work) }), null);
      await page.call('agent_start', { id: ID });
      await state('idle');
      assert.notDeepEqual(processesOfHome(home.home), []);
      assert.deepEqual((await page.call('agent_snapshot')).states, { [ID]: 'idle' });
    });

    await t.test('a task streams its text and ends in a result', async () => {
      const { from, result } = await turn('Lembre da palavra abacaxi');
      assert.equal(result.payload.error, false, JSON.stringify(result.payload));
      assert.equal(result.payload.text, 'Anotado.');
      assert.equal(texts(page, from, result.index), 'Anotado.');
      const task = await page.waitFor('task', () => true, from);
      assert.match(task.payload.text, /abacaxi/);
      conversation = (await page.waitFor('session', (p) => Boolean(p.sessionId), from)).payload.sessionId;
      assert.deepEqual(states(page, from, result.index), ['working', 'idle']);
      assert.match(JSON.stringify(api.turns[0]), /Lembre da palavra abacaxi/);
      // A page that reloads gets the result back, but not the streamed pieces.
      const { history } = await page.call('agent_snapshot');
      assert.ok(history.some((e) => e.kind === 'result' && e.payload.text === 'Anotado.'));
      assert.ok(!history.some((e) => e.kind === 'text'));
    });

    await t.test('a tool call and its result reach the page', async () => {
      const { from, result } = await turn('Leia o arquivo');
      assert.equal(result.payload.text, 'Li.');
      const use = await page.waitFor('tool_use', () => true, from);
      const done = await page.waitFor('tool_result', (p) => p.id === use.payload.id, from);
      assert.equal(done.payload.error, false);
      assert.match(done.payload.text, /conteúdo lido/);
    });

    await t.test('interrupt cancels the running turn and the session stays open', async () => {
      const from = page.events.length;
      const sent = api.turns.length;
      await page.call('agent_send', { id: ID, text: 'Trabalhe bastante' });
      await api.turnsSent(sent + 1); // the stand-in holds this request
      assert.equal(await page.call('agent_interrupt', { id: ID }), null);
      const result = await page.waitFor('result', () => true, from);
      assert.equal(result.payload.cancelled, true);
      assert.equal(result.payload.error, false);
      await page.waitFor('turn_cancelled', () => true, from);
      assert.deepEqual(states(page, from, result.index), ['working', 'idle']);
    });

    await t.test('approvals reach the page and are answered by command', async (t) => {
      for (const { allow, file, answer } of [
        { allow: true, file: 'saida.txt', answer: 'Terminei.' },
        { allow: false, file: 'negado.txt', answer: 'Entendido, não gravei.' },
      ]) {
        await t.test(allow ? 'allowed' : 'denied', async () => {
          const from = page.events.length;
          await page.call('agent_send', { id: ID, text: `Escreva ${file}` });
          const approval = await page.waitFor('approval', () => true, from);
          assert.equal(approval.payload.toolName, setup.approvedTool);
          await state('approval', from);
          assert.equal(await page.call('agent_permission', { id: ID, requestId: approval.payload.requestId, allow }), null);
          const result = await page.waitFor('result', () => true, from);
          assert.equal(result.payload.text, answer);
          assert.equal(existsSync(join(home.work, file)), allow);
        });
      }
    });

    await t.test('stop closes the session, which opens again', async () => {
      const from = page.events.length;
      assert.equal(await page.call('agent_stop', { id: ID }), null);
      const stopped = await state('stopped', from);
      assert.deepEqual((await page.call('agent_snapshot')).states, { [ID]: 'stopped' });
      await assert.rejects(page.call('agent_send', { id: ID, text: 'Ainda aí?' }), /encerrada ou com erro/);
      await page.call('agent_start', { id: ID });
      await state('idle', stopped.index);
    });

    await t.test('the earlier conversation is resumed by command', async () => {
      const from = page.events.length;
      assert.equal(await page.call('agent_resume', { id: ID, sessionId: conversation }), null);
      const resumed = await page.waitFor('resumed', () => true, from);
      assert.ok(resumed.payload.messages.some((m) => m.role === 'user' && m.text.includes('abacaxi')));
      const { result } = await turn('Qual era a palavra?');
      assert.equal(result.payload.error, false);
      assert.match(JSON.stringify(api.turns.at(-1)), /abacaxi/);
    });

    // A refusal must not leave the Coordinator's lock marked broken.
    await t.test('an interrupt with no running turn is refused and changes nothing', async () => {
      await assert.rejects(page.call('agent_interrupt', { id: ID }), /Não há turno em andamento para cancelar\./);
      await page.call('agent_snapshot');
    });

    await t.test('no tool process outlives the program', async () => {
      assert.equal(await page.stop(), 0);
      assert.deepEqual(processesOfHome(home.home), []);
    });
  });
}
