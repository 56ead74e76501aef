// The OpenCode adapter with the real OpenCode against the Responses
// stand-in.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { opencodeSession } from './fixtures/tool-sessions.mjs';

test('turns stream text and continue the same session', async (t) => {
  const { adapter, api } = await opencodeSession(t, [{ text: 'Primeira resposta.' }, { text: 'Segunda resposta.' }]);
  adapter.send({ type: 'send', text: 'Diga olá', images: [] });
  const first = await adapter.waitFor('result');
  assert.equal(first.payload.error, false);
  assert.equal(first.payload.text, 'Primeira resposta.');
  assert.match(first.payload.sessionId, /^ses_/);
  assert.equal(first.payload.tokens.output, 9);
  assert.match(JSON.stringify(api.turns[0]), /Você é Ana\. Papel: Desenvolvedor\./);

  adapter.send({ type: 'send', text: 'E agora?', images: [] });
  const second = await adapter.waitFor('result', () => true, adapter.events.indexOf(first) + 1);
  assert.equal(second.payload.error, false);
  assert.equal(second.payload.sessionId, first.payload.sessionId);
  assert.equal(second.payload.text, 'Segunda resposta.');
  assert.ok(JSON.stringify(api.turns.at(-1)).includes('Diga olá'), 'the second turn carries the first');
});

