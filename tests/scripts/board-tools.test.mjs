// An agent with board access records its task on the board through the real
// program: the pinned Claude Code, against a stand-in of its model API, calls
// the board tool server the program gave it, and the program advances and
// comments the card when the task ends.
import assert from 'node:assert/strict';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { commandLinesContaining } from '../support/command_lines.mjs';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

// The command lines of the card tool servers running now.
const cardServerCommandLines = () => commandLinesContaining('card-mcp.mjs').map(({ line }) => line);

test('claude: a recording agent creates its task card and the task end moves it on', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  let serverLines = [];
  const api = await startAnthropicStandin([
    {
      toolUse: {
        name: 'mcp__kestrova-quadro__quadro_criar',
        input: { titulo: 'Corrigir o login', descricao: 'O login falha com senha acentuada.' },
      },
    },
    { text: 'Corrigi o login.' },
  ]);
  home.defer(() => api.close());
  const page = await openPage(withPinnedTools(claudeEnv(home, api.url)));
  home.defer(() => page.stop());

  const graph = {
    agents: [
      {
        id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Desenvolvedor',
        board: true, boardRecord: true, bypassPermissions: true,
      },
    ],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');

  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Corrija o login' });
  const use = await page.waitFor('tool_use', () => true, from);
  serverLines = cardServerCommandLines();
  const done = await page.waitFor('tool_result', (p) => p.id === use.payload.id, from);
  assert.equal(done.payload.error, false, JSON.stringify(done.payload));
  assert.match(done.payload.text, /Card criado: .*Ele ficou ligado a esta tarefa/);
  await page.waitFor('flow_report', () => true, from);

  const board = await page.call('board_get', { workspace: 'w1' });
  assert.equal(board.cards.length, 1);
  const [card] = board.cards;
  const columnName = (id) => board.columns.find((c) => c.id === id)?.name;
  assert.equal(card.title, 'Corrigir o login');
  assert.deepEqual(card.author, { agent: ID, name: 'Ana' });
  assert.equal(card.assignee, ID);
  assert.equal(columnName(card.column), 'Revisão');
  assert.deepEqual(card.history.map((m) => [m.from, m.to, m.author.agent]), [
    ['A fazer', 'Em andamento', ''],
    ['Em andamento', 'Revisão', ID],
  ]);
  assert.equal(card.comments.at(-1).text, 'Corrigi o login.');
  assert.equal(card.comments.at(-1).author.agent, ID);
  // The server ran with its token in its environment alone.
  assert.ok(serverLines.length > 0);
  for (const line of serverLines) assert.ok(!line.includes('--token'), line);
  assert.match(JSON.stringify(api.turns), /QUADRO DE TAREFAS/);
});
