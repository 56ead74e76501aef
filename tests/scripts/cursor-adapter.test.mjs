// The Cursor adapter against a stand-in cursor-agent that behaves as the
// CLI's documentation describes (the CLI itself is not in any registry).
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import { startAdapter } from './fixtures/adapter-driver.mjs';
import { throwawayHome } from './fixtures/tool-env.mjs';

const STANDIN = fileURLToPath(new URL('./fixtures/bin/cursor-agent', import.meta.url));

async function cursorSession(t, steps, init = {}, { loggedIn = true } = {}) {
  const home = throwawayHome(t);
  writeFileSync(join(home.root, 'steps.json'), JSON.stringify(typeof steps === 'function' ? steps(home) : steps));
  if (loggedIn) writeFileSync(join(home.root, 'account.json'), JSON.stringify({ email: 'cris@exemplo.com' }));
  const adapter = startAdapter('cursor', { ...home.env, CURSOR_STANDIN_DIR: home.root });
  home.defer(() => adapter.stop());
  adapter.send({
    type: 'init', cwd: home.work, cli: STANDIN, instructions: 'Você é Cris. Papel: Revisor.', tools: null, readOnly: false,
    bypassPermissions: false, model: '', effort: '', leanReads: false, name: 'Cris', memory: null,
    pluginDir: join(home.root, 'plugin'), configDir: join(home.root, 'config'), ...init,
  });
  // The turns the CLI ran; its login status is read apart.
  const calls = () =>
    readFileSync(join(home.root, 'calls.jsonl'), 'utf8')
      .trim()
      .split('\n')
      .map((line) => JSON.parse(line))
      .filter((call) => call.args[0] !== 'status');
  return { home, adapter, calls };
}

// Without a login: said before the session is ready, and a task is refused
// at once without running the CLI.
test('without a login the adapter says so before it is ready and refuses a task', async (t) => {
  const { adapter, calls } = await cursorSession(t, [{ text: 'nunca' }], {}, { loggedIn: false });
  await adapter.waitFor('ready');
  const ready = adapter.events.findIndex((event) => event.type === 'ready');
  assert.equal(adapter.events.slice(0, ready).some((event) => event.type === 'login_required'), true);
  adapter.send({ type: 'send', text: 'Diga olá', images: [] });
  const result = await adapter.waitFor('result');
  assert.deepEqual({ error: result.payload.error, errors: result.payload.errors }, { error: true, errors: [] });
  assert.deepEqual(calls(), []);
});

const nextResult = (adapter, after) => adapter.waitFor('result', () => true, after ? adapter.events.indexOf(after) + 1 : 0);

test('turns run the CLI with the instance settings and carry the conversation', async (t) => {
  const { adapter, calls, home } = await cursorSession(t, [{ text: 'Primeira.' }, { text: 'Lembro: {history}' }], {
    bypassPermissions: true,
    model: 'gpt-5',
  });
  await adapter.waitFor('ready');
  adapter.send({ type: 'send', text: '-- não é uma opção', images: [] });
  const first = await nextResult(adapter);
  assert.equal(first.payload.error, false);
  assert.equal(first.payload.text, 'Primeira.');
  adapter.send({ type: 'send', text: 'De novo', images: [] });
  const second = await nextResult(adapter, first);
  assert.equal(second.payload.sessionId, first.payload.sessionId);
  assert.match(second.payload.text, /não é uma opção \| De novo/);
  const [call1, call2] = calls();
  assert.deepEqual(call1.args.slice(0, 4), ['-p', '--output-format', 'stream-json', '--trust']);
  for (const flag of ['--force', '--approve-mcps']) assert.ok(call1.args.includes(flag), flag);
  assert.equal(call1.args[call1.args.indexOf('--model') + 1], 'gpt-5');
  assert.equal(call1.args.at(-1), 'Você é Cris. Papel: Revisor.\n\n---\n\n-- não é uma opção');
  assert.equal(call2.args[call2.args.indexOf('--resume') + 1], first.payload.sessionId);
  assert.equal(call2.args.at(-1), 'De novo');
  assert.equal(call1.cwd, home.work);
  assert.equal(call1.configDir, join(home.root, 'config'));
});

test('a file read is a tool call that counts as a read', async (t) => {
  const { adapter, home } = await cursorSession(t, (home) => {
    writeFileSync(join(home.work, 'nota.txt'), 'conteúdo');
    return [{ read: join(home.work, 'nota.txt'), text: 'Li.' }];
  });
  await adapter.waitFor('ready');
  adapter.send({ type: 'send', text: 'Leia', images: [] });
  const result = await nextResult(adapter);
  assert.equal(result.payload.reads, 1);
  assert.equal(adapter.ofType('tool_use')[0].input.path, join(home.work, 'nota.txt'));
  assert.match(adapter.ofType('tool_result')[0].text, /conteúdo/);
});

test('failures end the turn with the reason', async (t) => {
  const cases = [
    { name: 'an error result', steps: [{ error: 'Modelo indisponível.' }], message: /Modelo indisponível/ },
    { name: 'a CLI that ends without a result', init: { resume: '00000000-0000-4000-8000-000000000000' }, steps: [{ text: 'x' }], message: /código 1.*not found/ },
  ];
  for (const { name, steps, init, message } of cases) {
    await t.test(name, async (t) => {
      const { adapter } = await cursorSession(t, steps, init);
      await adapter.waitFor('ready');
      adapter.send({ type: 'send', text: 'Oi', images: [] });
      const result = await nextResult(adapter);
      assert.equal(result.payload.error, true);
      assert.match(result.payload.errors.join('\n'), message);
    });
  }
});

test('interrupt ends the running CLI and the turn as cancelled', async (t) => {
  const { adapter } = await cursorSession(t, [{ hold: true }]);
  await adapter.waitFor('ready');
  adapter.send({ type: 'send', text: 'Trabalhe', images: [] });
  await adapter.waitFor('session');
  adapter.send({ type: 'interrupt' });
  const result = await nextResult(adapter);
  assert.equal(result.payload.cancelled, true);
  assert.equal(result.payload.error, false);
});

test('a Cursor folder that could not be prepared fails the start with its reason', async (t) => {
  const { adapter } = await cursorSession(t, [], { prepareError: 'Não foi possível preparar a pasta do Cursor: disco cheio' });
  const error = await adapter.waitFor('error');
  assert.match(error.payload.message, /disco cheio/);
});
