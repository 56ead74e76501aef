// A refused model request ends the turn as failed, with the API's text,
// for every real tool.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { claudeSession, codexSession, opencodeSession } from './fixtures/tool-sessions.mjs';

// OpenCode retries server errors itself, so its stand-in refuses the request.
for (const [tool, session, error, shown] of [
  ['claude', claudeSession, { status: 500, message: 'servidor caiu' }, /servidor caiu|500/],
  ['codex', codexSession, { status: 400, message: 'pedido recusado' }, /pedido recusado/],
  ['opencode', opencodeSession, { status: 400, message: 'pedido recusado', type: 'invalid_request_error' }, /pedido recusado/],
]) {
  test(`${tool}: an API error ends the turn as failed with the error text`, async (t) => {
    const { adapter } = await session(t, [{ error }]);
    adapter.send({ type: 'send', text: 'Oi', images: [] });
    const result = await adapter.waitFor('result');
    assert.equal(result.payload.error, true);
    assert.match(result.payload.errors.join('\n'), shown);
  });
}
