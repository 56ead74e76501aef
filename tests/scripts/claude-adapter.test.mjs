// The Claude Code adapter with the real Claude Code against a stand-in of
// the Anthropic API.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { claudeSession } from './fixtures/tool-sessions.mjs';

// Text blocks of the user's messages (Claude Code adds reminders of its own).
const userTexts = (turn) =>
  turn.messages
    .filter((m) => m.role === 'user')
    .flatMap((m) => (typeof m.content === 'string' ? [m.content] : m.content.filter((b) => b.type === 'text').map((b) => b.text)));

test('a task streams its text and ends in a result with usage and the conversation id', async (t) => {
  const { adapter, api } = await claudeSession(t, [{ text: 'Olá, tudo certo.' }]);
  adapter.send({ type: 'send', text: 'Diga olá', images: [] });
  const result = await adapter.waitFor('result');
  assert.equal(result.payload.error, false);
  assert.equal(result.payload.text, 'Olá, tudo certo.');
  assert.deepEqual(adapter.ofType('text').map((p) => p.text).join(''), 'Olá, tudo certo.');
  const session = adapter.ofType('session')[0];
  assert.match(session.sessionId, /^[0-9a-f-]{36}$/);
  assert.equal(result.payload.sessionId, session.sessionId);
  assert.equal(result.payload.tokens.input > 0 && result.payload.tokens.output > 0, true);
  assert.equal(typeof result.payload.costUsd, 'number');
  assert.ok(userTexts(api.turns[0]).includes('Diga olá'));
  assert.match(JSON.stringify(api.turns[0].system), /Você é Ana\. Papel: Desenvolvedor\./);
});

test('a tool call waits for the approval and runs only when allowed', async (t) => {
  for (const allow of [true, false]) {
    await t.test(allow ? 'allowed' : 'denied', async (t) => {
      const { adapter, home } = await claudeSession(t, (home) => [
        { toolUse: { name: 'Write', input: { file_path: join(home.work, 'saida.txt'), content: 'feito\n' } } },
        { text: 'Terminei.' },
      ]);
      const target = join(home.work, 'saida.txt');
      adapter.send({ type: 'send', text: 'Escreva o arquivo', images: [] });
      const approval = await adapter.waitFor('approval');
      assert.equal(approval.payload.toolName, 'Write');
      adapter.send({ type: 'permission', requestId: approval.payload.requestId, allow, input: approval.payload.input });
      const result = await adapter.waitFor('result');
      assert.equal(result.payload.error, false);
      assert.equal(existsSync(target), allow);
      if (allow) assert.equal(readFileSync(target, 'utf8'), 'feito\n');
      const toolUse = adapter.ofType('tool_use')[0];
      assert.equal(toolUse.name, 'Write');
      const toolResult = adapter.ofType('tool_result').find((r) => r.id === toolUse.id);
      assert.equal(toolResult.error, !allow);
    });
  }
});

