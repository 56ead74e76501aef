// The Codex adapter's one-shot catalogue mode, as agent_models runs it:
// one init line, stdin left open, the adapter answers and ends by itself.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { SCRIPTS_DIR, startAdapter } from './fixtures/adapter-driver.mjs';
import { startResponsesStandin } from './fixtures/responses-standin.mjs';
import { codexEnv, throwawayHome } from './fixtures/tool-env.mjs';

const catalogInit = (cli) => ({ type: 'init', cwd: SCRIPTS_DIR, cli, catalogOnly: true, isolated: true });

test('the catalogue lists the models with their efforts and the adapter ends', async (t) => {
  const home = throwawayHome(t);
  const api = await startResponsesStandin([]);
  home.defer(() => api.close());
  const adapter = startAdapter('codex', codexEnv(home, api.url));
  home.defer(() => adapter.stop());
  adapter.send(catalogInit('codex'));
  const catalog = await adapter.waitFor('catalog');
  await adapter.exited;
  assert.ok(Array.isArray(catalog.payload.models));
  for (const model of catalog.payload.models) {
    assert.equal(typeof model.model, 'string');
    assert.equal(typeof model.displayName, 'string');
    assert.ok(Array.isArray(model.supportedReasoningEfforts));
  }
});

test('a Codex that cannot start gives an error line for both readers', async (t) => {
  const home = throwawayHome(t);
  const adapter = startAdapter('codex', { ...home.env, PATH: '' });
  home.defer(() => adapter.stop());
  adapter.send(catalogInit('/nao/existe/codex'));
  await adapter.exited;
  const error = adapter.events.find((e) => e.type === 'error');
  assert.equal(typeof error.message, 'string');
  assert.equal(error.payload.message, error.message);
});
