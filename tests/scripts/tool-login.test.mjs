// The real Claude Code and Codex in a home with no login: the adapter says so
// before the session is ready, and refuses the task at once instead of
// leaving the user to wait for the tool's own "please log in".
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startAdapter } from './fixtures/adapter-driver.mjs';
import { throwawayHome } from './fixtures/tool-env.mjs';

for (const tool of ['claude', 'codex']) {
  test(`${tool} without a login: the program hears it, and a task ends at once without the tool's words`, async (t) => {
    const home = throwawayHome(t);
    // Codex refuses a CODEX_HOME inside TMPDIR; this one is beside it.
    const adapter = startAdapter(tool, { ...home.env, TMPDIR: home.root });
    home.defer(() => adapter.stop());
    adapter.send({
      type: 'init', cwd: home.work, cli: tool, instructions: 'Você é Ana.\n', tools: null, readOnly: false,
      bypassPermissions: false, model: '', effort: '', leanReads: false, name: 'Ana', memory: null,
    });
    await adapter.waitFor('ready');
    const ready = adapter.events.findIndex((event) => event.type === 'ready');
    assert.equal(adapter.events.slice(0, ready).some((event) => event.type === 'login_required'), true);

    adapter.send({ type: 'send', text: 'Diga olá', images: [] });
    const result = await adapter.waitFor('result');
    assert.deepEqual({ error: result.payload.error, errors: result.payload.errors }, { error: true, errors: [] });
    const refusal = adapter.events.indexOf(result);
    assert.equal(adapter.events[refusal - 1].type, 'login_required');
  });
}
