// Interrupting a running turn of the real tools: the turn ends as cancelled
// and the conversation goes on.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { claudeSession, codexSession } from './fixtures/tool-sessions.mjs';

for (const [tool, session] of [
  ['claude', claudeSession],
  ['codex', codexSession],
]) {
  test(`${tool}: interrupt ends the running turn as cancelled and the session goes on`, async (t) => {
    const { adapter, api } = await session(t, [{ hold: true }, { text: 'De volta.' }]);
    adapter.send({ type: 'send', text: 'Trabalhe bastante', images: [] });
    await adapter.waitFor('session');
    await api.turnsSent(1);
    adapter.send({ type: 'interrupt' });
    const cancelled = await adapter.waitFor('result');
    assert.equal(cancelled.payload.cancelled, true);
    assert.equal(cancelled.payload.error, false);
    adapter.send({ type: 'send', text: 'Continue', images: [] });
    const next = await adapter.waitFor('result', () => true, adapter.events.indexOf(cancelled) + 1);
    assert.equal(next.payload.text, 'De volta.');
  });
}
