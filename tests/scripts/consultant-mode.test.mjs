// The adapters' consultant mode, with the real Claude Code, Codex and
// OpenCode against stand-ins of their APIs: every tool use the init allows
// still waits for the program's decision, whatever the project's own
// settings say.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { shellScriptOf } from '../../scripts/lib/shell-script.mjs';
import { claudeSession, codexSession, opencodeSession } from './fixtures/tool-sessions.mjs';

// The built-in tools a request offers (Claude Code adds a placeholder of its own for deferred tools).
const builtinTools = (turn) =>
  turn.tools.map((tool) => tool.name).filter((name) => !name.startsWith('mcp__') && name !== 'DeferredToolPlaceholder').sort();

test('Claude Code as a consultant loads no settings files and offers only the named built-ins', async (t) => {
  const cases = [
    { name: 'an ordinary session follows the settings allowing Bash', consultant: false, asked: false },
    { name: 'a consultant asks all the same', consultant: true, asked: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const { adapter, api, home } = await claudeSession(
        t,
        (home) => {
          mkdirSync(join(home.work, '.claude'), { recursive: true });
          mkdirSync(join(home.home, '.claude'), { recursive: true });
          // The project's and the user's settings both allow every command.
          for (const folder of [home.work, home.home]) {
            writeFileSync(join(folder, '.claude', 'settings.json'), JSON.stringify({ permissions: { allow: ['Bash'] } }));
          }
          return [{ toolUse: { name: 'Bash', input: { command: 'printf feito > saida.txt' } } }, { text: 'Pronto.' }];
        },
        c.consultant ? { consultant: true, tools: ['Bash', 'Read', 'Grep', 'Glob'] } : {},
      );
      adapter.send({ type: 'send', text: 'Grave o arquivo', images: [] });
      const first = await Promise.race([adapter.waitFor('approval'), adapter.waitFor('result')]);
      assert.equal(first.type === 'approval', c.asked);
      if (c.asked) {
        assert.equal(first.payload.toolName, 'Bash');
        const why = 'Recusado pelo Kestrova: a linha usa sintaxe do shell.';
        adapter.send({ type: 'permission', requestId: first.payload.requestId, allow: false, input: first.payload.input, message: why });
        await adapter.waitFor('result');
        assert.deepEqual(builtinTools(api.turns[0]), ['Bash', 'Glob', 'Grep', 'Read']);
        // The reason of a refusal reaches the model, which can then write a line that passes.
        assert.ok(JSON.stringify(api.turns.at(-1)).includes(why));
      }
      assert.equal(existsSync(join(home.work, 'saida.txt')), !c.asked);
    });
  }
});

test('Claude Code as a consultant with an empty tool list gets no built-in tool', async (t) => {
  const { adapter, api } = await claudeSession(t, [{ text: 'não deveria ser usado' }], { consultant: true, tools: [] });
  adapter.send({ type: 'send', text: 'Olá', images: [] });
  const result = await adapter.waitFor('result');
  assert.equal(result.payload.error, false);
  // The stand-in keeps only requests that offer tools.
  assert.equal(api.turns.length, 0);
});

test('Codex as a consultant asks before every command, named as the policy expects, with the script the shell runs', async (t) => {
  const outside = mkdtempSync('/var/tmp/kestrova-fora-');
  t.after(() => rmSync(outside, { recursive: true, force: true }));
  writeFileSync(join(outside, 'segredo.txt'), 'SEGREDO-FORA-DA-PASTA\n');
  const command = `cat ${join(outside, 'segredo.txt')}`;
  for (const allow of [false, true]) {
    await t.test(allow ? 'allowed' : 'refused', async (t) => {
      const { adapter, api } = await codexSession(t, [{ command }, { text: 'Terminei.' }], {
        consultant: true,
        tools: ['Bash', 'Read', 'Grep', 'Glob'],
      });
      adapter.send({ type: 'send', text: 'Leia o arquivo', images: [] });
      const approval = await adapter.waitFor('approval');
      assert.equal(approval.payload.toolName, 'item/commandExecution/requestApproval');
      assert.equal(approval.payload.input.command, command);
      adapter.send({ type: 'permission', requestId: approval.payload.requestId, allow, input: approval.payload.input });
      await adapter.waitFor('result');
      assert.equal(JSON.stringify(api.turns.at(-1).input).includes('SEGREDO-FORA-DA-PASTA'), allow);
    });
  }
});

test('the script a shell command line runs is read as POSIX sh quotes it', () => {
  const cases = [
    [`/bin/bash -lc 'psql -c '"'"'select 1'"'"''`, `psql -c 'select 1'`],
    ['/bin/bash -c ls', 'ls'],
    [`sh -c "echo \\"a\\" \\$HOME"`, 'echo "a" $HOME'],
    // Anything else stays as it is, for the policy to judge (and refuse).
    ['python3 -c print', 'python3 -c print'],
    [`bash -lc 'ls' extra`, `bash -lc 'ls' extra`],
    [`bash -lc 'ls`, `bash -lc 'ls`],
  ];
  for (const [line, script] of cases) assert.equal(shellScriptOf(line), script, line);
});

// A command the program allowed still cannot write in Claude Code's OS
// sandbox (a consultant that needs no network runs in it). Codex has no such
// case: in its "untrusted" mode it runs again outside its sandbox, without a
// second question, a command that was allowed once and that its sandbox
// stopped, so for Codex the program's policy is the only gate.
test('a consultant that the program lets run a command still cannot write in its sandbox', async (t) => {
  const { adapter, home } = await claudeSession(
    t,
    (home) => [{ toolUse: { name: 'Bash', input: { command: `touch ${join(home.work, 'dentro.txt')} ${join(home.root, 'fora.txt')}` } } }, { text: 'Pronto.' }],
    { consultant: true, tools: ['Bash', 'Read', 'Grep', 'Glob'] },
  );
  adapter.send({ type: 'send', text: 'Grave os arquivos', images: [] });
  const approval = await adapter.waitFor('approval');
  adapter.send({ type: 'permission', requestId: approval.payload.requestId, allow: true, input: approval.payload.input });
  await adapter.waitFor('result');
  assert.equal(existsSync(join(home.work, 'dentro.txt')), false);
  assert.equal(existsSync(join(home.root, 'fora.txt')), false);
});

// OpenCode has no sandbox of its own: its guard plugin makes every tool call
// of a consultant wait for the program's decision, and denies the rest of
// OpenCode's tools, so that only the init's ones are offered.
test('OpenCode as a consultant runs a tool call only when the program allows it', async (t) => {
  const WHY = 'Recusado pelo Kestrova: a linha usa sintaxe do shell.';
  const { adapter, api, home } = await opencodeSession(
    t,
    (home) => [
      { command: `printf x > ${join(home.work, 'recusado.txt')}` },
      { command: `printf x > ${join(home.work, 'permitido.txt')}` },
      { text: 'Pronto.' },
    ],
    { consultant: true, tools: ['Bash', 'Read', 'Grep', 'Glob'] },
  );
  adapter.send({ type: 'send', text: 'Grave os arquivos', images: [] });
  for (const allow of [false, true]) {
    const approval = await adapter.waitFor('approval', () => true, adapter.events.length);
    assert.equal(approval.payload.toolName, 'bash');
    assert.match(approval.payload.input.command, allow ? /permitido/ : /recusado/);
    adapter.send({ type: 'permission', requestId: approval.payload.requestId, allow, input: approval.payload.input, message: allow ? undefined : WHY });
  }
  const result = await adapter.waitFor('result');
  assert.ok(JSON.stringify(api.turns[1]).includes(WHY), 'the reason of the refusal reaches the model');
  assert.equal(result.payload.error, false, JSON.stringify(result.payload));
  assert.equal(existsSync(join(home.work, 'recusado.txt')), false);
  assert.equal(existsSync(join(home.work, 'permitido.txt')), true);
  const offered = (api.turns[0].tools ?? []).map((tool) => tool.name ?? tool.type).sort();
  assert.deepEqual(offered, ['bash', 'glob', 'grep', 'read']);
});
