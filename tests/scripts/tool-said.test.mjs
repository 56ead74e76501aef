// What an agent tool said about a failure keeps the form "O <tool> respondeu
// com erro: <detail>": the tool's words as they are when they are already
// Portuguese, and a lost connection explained first, with what to check.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { toolSaid } from '../../scripts/lib/adapter-protocol.mjs';

const NO_CONNECTION =
  'Não conseguiu se conectar ao serviço do modelo; confira a internet, o proxy ou o endereço da API que ele usa.';

test('the tool words in English and in Portuguese', () => {
  const rows = [
    ['Claude Code', 'API Error: Connection refused', `O Claude Code respondeu com erro: ${NO_CONNECTION} Mensagem do Claude Code: API Error: Connection refused`],
    ['Codex', 'stream error: connect ECONNREFUSED 127.0.0.1:9\n', `O Codex respondeu com erro: ${NO_CONNECTION} Mensagem do Codex: stream error: connect ECONNREFUSED 127.0.0.1:9`],
    ['OpenCode', 'TypeError: fetch failed', `O OpenCode respondeu com erro: ${NO_CONNECTION} Mensagem do OpenCode: TypeError: fetch failed`],
    ['Claude Code', 'API Error: 400 model refused', 'O Claude Code respondeu com erro: API Error: 400 model refused'],
    ['Claude Code', 'Não consegui concluir: a chave da API é inválida.', 'O Claude Code respondeu com erro: Não consegui concluir: a chave da API é inválida.'],
    ['Codex', 'Conexão recusada pelo proxy (ECONNREFUSED).', 'O Codex respondeu com erro: Conexão recusada pelo proxy (ECONNREFUSED).'],
    ['Cursor CLI', 'ÁREA RESTRITA: fetch failed', 'O Cursor CLI respondeu com erro: ÁREA RESTRITA: fetch failed'],
    ['Cursor CLI', '  ', 'O Cursor CLI respondeu com erro.'],
  ];
  for (const [label, said, shown] of rows) assert.equal(toolSaid(label, said), shown, said);
});
