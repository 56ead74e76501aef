// What an agent tool said about a failure reaches the user after a sentence
// of ours that names the tool, never first or alone.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { toolSaid } from '../../scripts/lib/adapter-protocol.mjs';

const NO_CONNECTION = (label) =>
  `O ${label} não conseguiu se conectar ao serviço do modelo: confira a internet, o proxy ou o endereço da API que ele usa.`;

test('English tails follow a Portuguese sentence; a lost connection says what to check', () => {
  const rows = [
    ['Claude Code', 'API Error: Connection refused', `${NO_CONNECTION('Claude Code')} Mensagem do Claude Code: API Error: Connection refused`],
    ['Codex', 'stream error: connect ECONNREFUSED 127.0.0.1:9\n', `${NO_CONNECTION('Codex')} Mensagem do Codex: stream error: connect ECONNREFUSED 127.0.0.1:9`],
    ['OpenCode', 'TypeError: fetch failed', `${NO_CONNECTION('OpenCode')} Mensagem do OpenCode: TypeError: fetch failed`],
    ['Claude Code', 'API Error: 400 modelo recusou', 'O Claude Code respondeu com erro. Mensagem do Claude Code: API Error: 400 modelo recusou'],
    ['Cursor CLI', '  ', 'O Cursor CLI respondeu com erro.'],
  ];
  for (const [label, said, shown] of rows) assert.equal(toolSaid(label, said), shown, said);
});
