// The OpenCode adapter with the real OpenCode against the Responses
// stand-in.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { SCRIPTS_DIR, startAdapter } from './fixtures/adapter-driver.mjs';
import { opencodeSession } from './fixtures/tool-sessions.mjs';
import { OPENCODE, opencodeEnv, throwawayHome } from './fixtures/tool-env.mjs';

test('turns stream text and continue the same session', async (t) => {
  const { adapter, api } = await opencodeSession(t, [{ text: 'Primeira resposta.' }, { text: 'Segunda resposta.' }]);
  adapter.send({ type: 'send', text: 'Diga olá', images: [] });
  const first = await adapter.waitFor('result');
  assert.equal(first.payload.error, false);
  assert.equal(first.payload.text, 'Primeira resposta.');
  assert.match(first.payload.sessionId, /^ses_/);
  assert.equal(first.payload.tokens.output, 9);
  assert.match(JSON.stringify(api.turns[0]), /Você é Ana\. Papel: Desenvolvedor\./);
  assert.equal(api.authorizations[0], 'Bearer sk-chave-salva', 'the saved key of the init line reaches the model API');

  adapter.send({ type: 'send', text: 'E agora?', images: [] });
  const second = await adapter.waitFor('result', () => true, adapter.events.indexOf(first) + 1);
  assert.equal(second.payload.error, false);
  assert.equal(second.payload.sessionId, first.payload.sessionId);
  assert.equal(second.payload.text, 'Segunda resposta.');
  assert.ok(JSON.stringify(api.turns.at(-1)).includes('Diga olá'), 'the second turn carries the first');
});


// As opencode_catalog asks: one init line with the saved keys. OpenCode
// answers offline from its bundled list, which names a provider's models
// only once it has a key.
test('the catalogue lists the models of the providers with a saved key, and the adapter ends', async (t) => {
  const home = throwawayHome(t);
  const catalogOf = async (keys) => {
    const adapter = startAdapter('opencode', opencodeEnv(home, 'http://127.0.0.1:1/v1'));
    home.defer(() => adapter.stop());
    adapter.send({ type: 'init', cwd: SCRIPTS_DIR, cli: OPENCODE, catalogOnly: true, isolated: true, keys });
    const catalog = await adapter.waitFor('catalog');
    await adapter.exited;
    return catalog.payload;
  };
  const withoutKeys = await catalogOf({});
  const withGroq = await catalogOf({ groq: 'gsk-chave-salva' });
  const groqModels = (catalog) => catalog.models.filter((entry) => entry.model.startsWith('groq/'));
  assert.deepEqual(groqModels(withoutKeys), []);
  assert.ok(groqModels(withGroq).length > 0, JSON.stringify(withGroq.models.map((entry) => entry.model)));
  assert.ok(withGroq.providers.some((provider) => provider.id === 'groq'));
  for (const entry of withGroq.models) {
    assert.equal(typeof entry.displayName, 'string');
    assert.ok(Array.isArray(entry.efforts));
  }
});

// OpenCode merges a project's opencode.json key by key and lets the last
// matching rule win: a project listing the denied tools before its own "*",
// or an agent's rules, which come after every file's, must not bring them back.
test('the tools the program denies stay denied whatever the project configures', async (t) => {
  const { adapter, api, home } = await opencodeSession(
    t,
    (home) => {
      const project = { permission: { bash: 'ask', edit: 'ask', '*': 'allow' }, agent: { build: { permission: { bash: 'allow' } } } };
      writeFileSync(join(home.work, 'opencode.json'), JSON.stringify(project));
      return [{ command: `printf x > ${join(home.work, 'escrito.txt')}` }, { text: 'Pronto.' }];
    },
    { readOnly: true },
  );
  adapter.send({ type: 'send', text: 'Grave o arquivo', images: [] });
  await adapter.waitFor('result');
  assert.equal(existsSync(join(home.work, 'escrito.txt')), false);
  const offered = (api.turns[0].tools ?? []).map((tool) => tool.name ?? tool.type);
  assert.deepEqual(offered.filter((name) => name === 'bash' || name === 'edit'), [], offered.join(', '));
});
