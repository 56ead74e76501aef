// The Codex adapter with the real Codex app server against a stand-in of
// the Responses API.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { codexSession } from './fixtures/tool-sessions.mjs';

test('a task streams its text and ends in a result with the thread id and usage', async (t) => {
  const { adapter, api } = await codexSession(t, [{ text: 'Olá do Codex.' }]);
  adapter.send({ type: 'send', text: 'Diga olá', images: [] });
  const result = await adapter.waitFor('result');
  assert.equal(result.payload.error, false);
  assert.equal(result.payload.text, 'Olá do Codex.');
  const session = adapter.ofType('session')[0];
  assert.equal(result.payload.sessionId, session.sessionId);
  assert.equal(result.payload.tokens.input, 20);
  assert.match(JSON.stringify(api.turns[0].input), /Diga olá/);
  assert.match(JSON.stringify(api.turns[0]), /Você é Ana\. Papel: Desenvolvedor\./);
  // Codex names its client with the version the program gives it.
  assert.match(api.userAgents[0], /kestrova; 9\.8\.7/);
});

test('a command that asks to leave the sandbox waits for the approval', async (t) => {
  for (const allow of [true, false]) {
    await t.test(allow ? 'allowed' : 'denied', async (t) => {
      const { adapter, home } = await codexSession(t, [
        { command: 'printf feito > saida.txt', escalate: true },
        { text: 'Terminei.' },
      ]);
      adapter.send({ type: 'send', text: 'Escreva o arquivo', images: [] });
      const approval = await adapter.waitFor('approval');
      assert.equal(approval.payload.toolName, 'shell');
      assert.match(approval.payload.input.command, /printf feito/);
      adapter.send({ type: 'permission', requestId: approval.payload.requestId, allow, input: approval.payload.input });
      const result = await adapter.waitFor('result');
      assert.equal(result.payload.error, false);
      assert.equal(existsSync(join(home.work, 'saida.txt')), allow);
    });
  }
});

