// A shell command the model asks for really runs in the project folder and
// reaches the page as a tool call with its result.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { codexSession, opencodeSession } from './fixtures/tool-sessions.mjs';

for (const [tool, session, init, toolName] of [
  ['codex', codexSession, {}, 'shell'],
  ['opencode', opencodeSession, { bypassPermissions: true }, 'bash'],
]) {
  test(`${tool}: a command runs in the project folder and is reported as a tool call`, async (t) => {
    const { adapter, home } = await session(t, [{ command: 'printf feito > saida.txt' }, { text: 'Terminei.' }], init);
    adapter.send({ type: 'send', text: 'Escreva o arquivo', images: [] });
    const result = await adapter.waitFor('result');
    assert.equal(result.payload.error, false);
    assert.equal(readFileSync(join(home.work, 'saida.txt'), 'utf8'), 'feito');
    const toolUse = adapter.ofType('tool_use')[0];
    assert.equal(toolUse.name, toolName);
    assert.equal(adapter.ofType('tool_result').find((r) => r.id === toolUse.id).error, false);
  });
}
