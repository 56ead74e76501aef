// An agent linked to a code card points the user's viewer at a line through
// the real program: the pinned Claude Code, against a stand-in of its model
// API, calls codigo_abrir on the card's tool server and the page receives
// "kestrova-code"; a file outside the card is refused and sends nothing. The
// agent's instructions name the cached text of its reference folder's PDFs.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { SCRIPTS_DIR } from './fixtures/adapter-driver.mjs';
import { startAnthropicStandin } from './fixtures/anthropic-standin.mjs';
import { KESTROVA_BIN, openPage } from './fixtures/kestrova-page.mjs';
import { claudeEnv, throwawayHome } from './fixtures/tool-env.mjs';

const ID = 'ana';
const NO_PROGRAM = !KESTROVA_BIN && 'defina KESTROVA_BIN com o caminho do executável kestrova';
const tool = 'mcp__kestrova-codigo-loja__codigo_abrir';
const PDF_FIXTURES = fileURLToPath(new URL('../project_cards/pdf_fixtures.py', import.meta.url));

const withPinnedTools = (env) => ({ ...env, PATH: `${join(SCRIPTS_DIR, 'node_modules', '.bin')}${delimiter}${env.PATH}` });

test('claude: a linked agent opens the code viewer at a line; a file outside the card is refused', { skip: NO_PROGRAM }, async (t) => {
  const home = throwawayHome(t);
  const project = join(home.root, 'loja');
  mkdirSync(join(project, 'src'), { recursive: true });
  writeFileSync(join(project, 'src', 'main.ts'), 'export const x = 1;\n');
  writeFileSync(join(home.root, 'segredo.txt'), 'fora\n');
  const docs = join(home.root, 'manuais');
  mkdirSync(docs);
  execFileSync('python3', [PDF_FIXTURES, docs, 'guia.pdf', 'text']);

  const api = await startAnthropicStandin([
    { toolUse: { name: tool, input: { arquivo: 'src/main.ts', linha: 1 } } },
    { toolUse: { name: tool, input: { arquivo: '../segredo.txt', linha: 2 } } },
    { text: 'Mostrei o trecho.' },
  ]);
  home.defer(() => api.close());
  const page = await openPage(withPinnedTools(claudeEnv(home, api.url)));
  home.defer(() => page.stop());

  const graph = {
    agents: [
      {
        id: ID, workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: home.work, role: 'Testador',
        codes: [{ id: 'c1', name: 'Loja', path: project, description: 'o site' }],
        folders: [{ id: 'f1', path: docs, description: 'manuais' }],
        bypassPermissions: true,
      },
    ],
    links: [],
  };
  assert.equal(await page.call('agent_configure', { graph }), null);
  await page.call('agent_start', { id: ID });
  await page.waitFor('state', (p) => p.state === 'idle');

  const from = page.events.length;
  await page.call('agent_send', { id: ID, text: 'Mostre onde x é definido' });
  await page.waitFor('flow_report', () => true, from);
  const uses = page.events.slice(from).filter((e) => e.kind === 'tool_use').map((e) => e.payload);
  const results = page.events.slice(from).filter((e) => e.kind === 'tool_result').map((e) => e.payload);
  assert.equal(uses.length, 2, JSON.stringify(uses));
  const [opened, refused] = uses.map((use) => results.find((r) => r.id === use.id));
  assert.equal(opened.error, false, JSON.stringify(opened));
  assert.match(opened.text, /Aberto no painel Código "Loja": src\/main\.ts:1\./);
  assert.equal(refused.error, true, JSON.stringify(refused));
  assert.match(refused.text, /fica fora da pasta do card/);

  assert.deepEqual(
    page.appEvents.filter((e) => e.event === 'kestrova-code').map((e) => e.payload),
    [{ card: 'c1', kind: 'open', line: 1, path: 'src/main.ts' }],
  );
  const turns = JSON.stringify(api.turns);
  assert.match(turns, /CÓDIGO \(ligado pelo Kestrova\)/);
  assert.match(turns, /- Loja: [^"]*loja \(servidor kestrova-codigo-loja\) — o site/);
  assert.match(turns, /Texto dos PDFs: [^"]*pdf-text\/[0-9a-f]{16} \(um \.txt por PDF/);
});
