#!/usr/bin/env node
// Claude Code or Codex in an interactive terminal, as far as an account
// switch sees it; installed as `claude` and `codex` (the name it runs by
// picks the tool).
// - The account commands (--version, status) are the account stand-in's; a
//   status reading waits while the account folder holds a file "hold", and
//   leaves a file "held" there meanwhile.
// - Otherwise it keeps its conversation as the tool does, unless the folder
//   holds "no-history": Claude Code in projects/<folder>/<id>.jsonl (the id
//   of --session-id, or the one --resume names) and its process file
//   sessions/<pid>.json; Codex in sessions/2026/12/14/rollout-…-<id>.jsonl,
//   whose first line names the working folder ("resume <id>" continues it).
//   Each start is appended to $KESTROVA_TEST_RECORD/runs.jsonl as {tool,
//   args, dir, conversation, resumed}.
// - Each line typed: "limite" prints the tool's usage-limit text in coloured
//   pieces, "login" its lost-login text, "nova" starts another conversation
//   and prints "conversa <id>".
import { randomUUID } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';

const tool = basename(process.argv[1]);
const args = process.argv.slice(2);
const dir = (tool === 'codex' ? process.env.CODEX_HOME : process.env.CLAUDE_CONFIG_DIR) ?? '';

const TEXTS = {
  claude: {
    limite: ["\x1b[1mYou've HIT\x1b[0m ", 'your \x1b[33mlim', 'it\x1b[0m · resets 3pm\r\n'],
    login: ['\x1b[31mNot logged in\x1b[0m · Please run /login\r\n'],
  },
  codex: {
    limite: ['\x1b[31m■ You’ve hit your ', 'usage limit. Try again later.\x1b[0m\r\n'],
    login: ['\x1b[31mNot logged in.\x1b[0m Please run codex login\r\n'],
  },
};

function hasFile(folder, name, depth) {
  let entries = [];
  try {
    entries = readdirSync(folder);
  } catch {
    return false;
  }
  return entries.some((entry) => {
    const path = join(folder, entry);
    if (statSync(path).isDirectory()) return depth > 0 && hasFile(path, name, depth - 1);
    return entry.endsWith(name);
  });
}

const keepsHistory = () => !existsSync(join(dir, 'no-history'));

function claudeConversation(id) {
  if (keepsHistory()) {
    const project = join(dir, 'projects', process.cwd().replace(/[^A-Za-z0-9]/g, '-'));
    mkdirSync(project, { recursive: true });
    appendFileSync(join(project, `${id}.jsonl`), `${JSON.stringify({ sessionId: id, cwd: process.cwd() })}\n`);
  }
  mkdirSync(join(dir, 'sessions'), { recursive: true });
  writeFileSync(join(dir, 'sessions', `${process.pid}.json`), JSON.stringify({ pid: process.pid, sessionId: id }));
}

function codexConversation(id) {
  if (!keepsHistory()) return;
  const day = join(dir, 'sessions', '2026', '12', '14');
  mkdirSync(day, { recursive: true });
  const first = { type: 'session_meta', payload: { id, cwd: process.cwd() } };
  writeFileSync(join(day, `rollout-2026-12-14T10-00-00-${id}.jsonl`), `${JSON.stringify(first)}\n`);
}

const startConversation = tool === 'codex' ? codexConversation : claudeConversation;

async function accountCommand() {
  if (args[0] !== '--version' && existsSync(join(dir, 'hold'))) {
    writeFileSync(join(dir, 'held'), '');
    while (existsSync(join(dir, 'hold'))) await sleep(20);
  }
  await import('../fixtures/account-cli.mjs');
}

function start() {
  const after = (flag) => (args.includes(flag) ? args[args.indexOf(flag) + 1] : undefined);
  const resume = tool === 'codex' ? (args[0] === 'resume' ? args[1] : undefined) : after('--resume');
  const conversation = resume ?? after('--session-id') ?? randomUUID();
  const resumed = resume !== undefined && hasFile(join(dir, tool === 'codex' ? 'sessions' : 'projects'), `${resume}.jsonl`, 4);
  if (tool === 'claude' || !resume) startConversation(conversation);
  const run = { tool, args, dir, conversation, resumed };
  appendFileSync(join(process.env.KESTROVA_TEST_RECORD, 'runs.jsonl'), `${JSON.stringify(run)}\n`);
  process.stdout.write(`${tool} pronto em ${basename(dir)}\r\n`);

  let typing = Promise.resolve();
  createInterface({ input: process.stdin, terminal: false }).on('line', (line) => {
    typing = typing.then(async () => {
      const command = line.trim();
      if (command === 'nova') {
        const id = randomUUID();
        startConversation(id);
        process.stdout.write(`conversa ${id}\r\n`);
        return;
      }
      for (const piece of TEXTS[tool][command] ?? []) {
        process.stdout.write(piece);
        await sleep(30);
      }
    });
  });
}

if (['--version', 'auth status --json', 'login status'].includes(args.join(' '))) await accountCommand();
else start();
