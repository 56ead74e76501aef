// Conversation commands of the two main adapters with their real tools:
// listing earlier conversations, resuming one (at start and by command)
// and starting a fresh one.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { adapterSession } from './fixtures/adapter-session.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { claudeEnv, codexEnv } from './fixtures/tool-env.mjs';

const TOOLS = [
  { tool: 'claude', startApi: startAnthropicStandin, envFor: claudeEnv },
  { tool: 'codex', startApi: startResponsesStandin, envFor: codexEnv },
];

const mentions = (turn, text) => JSON.stringify(turn).includes(text);

async function firstConversation(t, setup, steps) {
  const session = await adapterSession(t, { ...setup, steps: [{ text: 'Anotado.' }, ...steps] });
  session.adapter.send({ type: 'send', text: 'Lembre da palavra abacaxi', images: [] });
  const result = await session.adapter.waitFor('result');
  assert.equal(result.payload.error, false);
  return { ...session, conversation: result.payload.sessionId };
}

for (const setup of TOOLS) {
  test(`${setup.tool}: earlier conversations are listed and resumed`, async (t) => {
    const { adapter, api, open, conversation } = await firstConversation(t, setup, [{ text: 'Era abacaxi.' }, { text: 'Era abacaxi.' }]);
    adapter.send({ type: 'list_sessions' });
    const listed = await adapter.waitFor('sessions');
    assert.equal(listed.payload.current, conversation);
    assert.ok(listed.payload.items.some((item) => item.id === conversation), JSON.stringify(listed.payload));
    await adapter.stop();

    await t.test('from the init message', async () => {
      const again = await open({ resume: conversation });
      again.send({ type: 'send', text: 'Qual era a palavra?', images: [] });
      const result = await again.waitFor('result');
      assert.equal(result.payload.sessionId, conversation);
      assert.ok(mentions(api.turns.at(-1), 'abacaxi'));
      await again.stop();
    });

    await t.test('by the resume command', async () => {
      const again = await open();
      again.send({ type: 'resume', sessionId: conversation });
      const resumed = await again.waitFor('resumed');
      assert.ok(resumed.payload.messages.some((m) => m.role === 'user' && m.text.includes('abacaxi')));
      again.send({ type: 'send', text: 'Qual era a palavra?', images: [] });
      await again.waitFor('result');
      assert.ok(mentions(api.turns.at(-1), 'abacaxi'));
    });
  });

  test(`${setup.tool}: reset starts a conversation that knows nothing of the last`, async (t) => {
    const { adapter, api, conversation } = await firstConversation(t, setup, [{ text: 'Não sei.' }]);
    adapter.send({ type: 'reset' });
    adapter.send({ type: 'send', text: 'Qual era a palavra?', images: [] });
    const result = await adapter.waitFor('result', (p) => p.text === 'Não sei.');
    assert.notEqual(result.payload.sessionId, conversation);
    assert.ok(!mentions(api.turns.at(-1), 'abacaxi'));
  });
}
