#!/usr/bin/env node
// OpenCode through `opencode run --format json`: one process per turn, the
// conversation carried by --session. Provider keys and the tool servers of
// the linked cards reach it in OPENCODE_CONFIG_CONTENT (never on the command
// line). It asks nothing while it runs: --auto approves what is not denied
// when the instance bypasses permissions, else the user's own settings hold.
// A consultant's tool calls are the exception: the guard plugin asks the
// program about each one, as an approval.
import { execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { serverEnv, serverTimeout } from './lib/server-entry.mjs';
import { promisify } from 'node:util';
import { diagnostic, emit, runAdapter, toolSaid } from './lib/adapter-protocol.mjs';
import { Approvals } from './lib/approvals.mjs';
import { startToolGuard } from './lib/tool-guard.mjs';
import { resolveExecutable } from './lib/executable.mjs';
import { LinkedCards } from './lib/linked-cards.mjs';
import { systemPromptOf } from './lib/system-prompt.mjs';
import { endedEarly, runTurnProcess } from './lib/turn-process.mjs';
import { PrintModeSession } from './lib/print-mode-session.mjs';
import { Turn } from './lib/turn.mjs';

const READ_TOOLS = new Set(['read', 'grep', 'glob', 'list']);
const execFileAsync = promisify(execFile);
const MEMORY_SERVER = 'kestrova-memory';
const GUARD_PLUGIN = fileURLToPath(new URL('./lib/opencode-guard/', import.meta.url));
const DENIES_PLUGIN = fileURLToPath(new URL('./lib/opencode-denies/', import.meta.url));
// What a consultant's OpenCode may do before its guard plugin loads: nothing.
const CONSULTANT_DENIED = [
  'read', 'grep', 'glob', 'list', 'bash', 'edit', 'task', 'webfetch', 'websearch', 'codesearch',
  'external_directory', 'lsp', 'skill', 'todowrite', 'todoread',
];

const strings = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string') : []);

// The permissions the guard plugin allows back: the init's tools, and the
// folders outside the working one, where the program's policy decides.
function guardAllowed(init) {
  const tools = strings(init.tools).map((tool) => tool.toLowerCase());
  if (tools.includes('read')) tools.push('list');
  return [...tools, 'external_directory'];
}

function opencodeProgram(init) {
  const program = resolveExecutable(init.cli);
  if (!program) throw new Error('O OpenCode não foi encontrado. Instale-o e abra a sessão de novo.');
  return program;
}

// Inline configuration: keys, tool servers and permissions of this instance,
// merged over any inline configuration the user already sets; and the tools
// it denies, which the denies plugin keeps denied over every other file.
function inlineConfig(init) {
  let config = {};
  try {
    config = JSON.parse(process.env.OPENCODE_CONFIG_CONTENT ?? '{}') ?? {};
  } catch {
    diagnostic('OPENCODE_CONFIG_CONTENT não é JSON válido e foi ignorado.');
  }
  config.provider ??= {};
  config.mcp ??= {};
  const permission = {};
  const browserDenied = strings(init.browserDenied);
  if (init.keys && typeof init.keys === 'object') {
    for (const [id, key] of Object.entries(init.keys)) {
      if (typeof key !== 'string' || !key) continue;
      const provider = (config.provider[id] ??= {});
      provider.options = { ...provider.options, apiKey: key };
    }
  }
  for (const entry of Array.isArray(init.browsers) ? init.browsers : []) {
    if (entry && typeof entry.name === 'string' && entry.name) {
      const server = { type: 'local', command: [entry.command, ...(entry.args ?? [])], enabled: true };
      if (serverEnv(entry)) server.environment = serverEnv(entry);
      if (serverTimeout(entry)) server.timeout = serverTimeout(entry) * 1000;
      config.mcp[entry.name] = server;
      // Its tools are named "<server>_<tool>".
      if (entry.name.startsWith('kestrova-browser')) for (const tool of browserDenied) permission[`${entry.name}_${tool}`] = 'deny';
    }
  }
  const memory = init.memory;
  if (memory && typeof memory === 'object' && typeof memory.url === 'string') {
    const server = { type: 'remote', url: memory.url, enabled: true };
    if (typeof memory.token === 'string' && memory.token) server.headers = { Authorization: `Bearer ${memory.token}` };
    config.mcp[MEMORY_SERVER] = server;
    for (const tool of strings(memory.denied)) permission[`${MEMORY_SERVER}_${tool}`] = 'deny';
  }
  if (init.readOnly === true) Object.assign(permission, { edit: 'deny', bash: 'deny' });
  if (init.consultant === true) {
    for (const key of CONSULTANT_DENIED) permission[key] = 'deny';
    config.plugin = [...strings(config.plugin), GUARD_PLUGIN];
  }
  if (Object.keys(permission).length) {
    const given = config.permission && typeof config.permission === 'object' ? config.permission : {};
    config.permission = { ...given, ...permission };
  }
  // A consultant's guard allows its own tools back, each call then asked of the program.
  const allowedBack = init.consultant === true ? guardAllowed(init) : [];
  const denied = Object.keys(permission).filter((name) => !allowedBack.includes(name));
  if (denied.length) config.plugin = [...strings(config.plugin), DENIES_PLUGIN];
  return { text: JSON.stringify(config), denied };
}

function environment(init, guard = null) {
  const inline = inlineConfig(init);
  const env = { ...process.env, OPENCODE_CONFIG_CONTENT: inline.text, KESTROVA_DENIED: JSON.stringify(inline.denied) };
  if (guard) Object.assign(env, { KESTROVA_GUARD_SOCKET: guard.path, KESTROVA_GUARD_ALLOW: guardAllowed(init).join(',') });
  return env;
}

class OpencodeSession extends PrintModeSession {
  constructor(init) {
    super('OpenCode');
    this.init = init;
    this.program = opencodeProgram(init);
    this.sessionId = typeof init.resume === 'string' ? init.resume : '';
    this.cards = new LinkedCards(init);
    this.approvals = new Approvals();
    this.guard = init.consultant === true ? startToolGuard((request) => this.#decide(request)) : null;
  }

  // A consultant's tool call: the memory tools its card allows run, the
  // rest is the program's to decide.
  async #decide({ tool, args }) {
    if (typeof tool !== 'string') return false;
    const memoryTool = tool.startsWith(`${MEMORY_SERVER}_`) ? tool.slice(MEMORY_SERVER.length + 1) : null;
    if (memoryTool !== null) return strings(this.init.memory?.tools).includes(memoryTool);
    const answer = await this.approvals.ask({ toolName: tool, input: args ?? null });
    return { allow: answer.allow, message: answer.message };
  }

  #args(prompt) {
    const args = ['run', '--format', 'json'];
    if (this.sessionId) args.push('--session', this.sessionId);
    if (typeof this.init.model === 'string' && this.init.model) args.push('--model', this.init.model);
    if (typeof this.init.effort === 'string' && this.init.effort) args.push('--variant', this.init.effort);
    if (this.init.bypassPermissions === true && this.init.readOnly !== true) args.push('--auto');
    args.push('--', prompt);
    return args;
  }

  #event(event, state) {
    const turn = this.turn;
    if (typeof event.sessionID === 'string' && event.sessionID && event.sessionID !== this.sessionId) {
      this.sessionId = event.sessionID;
      emit('session', { sessionId: this.sessionId, model: this.init.model ?? '', effort: this.init.effort ?? '' });
    }
    const part = event.part ?? {};
    if (event.type === 'text') turn.addText(part.text);
    else if (event.type === 'tool_use') {
      const input = part.state?.input ?? {};
      emit('tool_use', { id: part.callID, name: part.tool, input });
      emit('tool_result', { id: part.callID, text: part.state?.output ?? part.state?.error ?? '', error: part.state?.status === 'error' });
      if (READ_TOOLS.has(part.tool)) {
        turn.noteRead(input.filePath ?? `${part.tool}:${input.pattern ?? input.path ?? ''}`);
        this.cards.usedPath(input.filePath ?? input.path);
      }
      // Tool-server tools are named "<server>_<tool>".
      this.cards.usedServer(String(part.tool).split('_')[0]);
    } else if (event.type === 'step_finish') {
      const tokens = part.tokens ?? {};
      state.tokens.input += tokens.input ?? 0;
      state.tokens.output += tokens.output ?? 0;
      state.tokens.cacheRead += tokens.cache?.read ?? 0;
      state.tokens.cacheWrite += tokens.cache?.write ?? 0;
      state.tokens.costUsd += typeof part.cost === 'number' ? part.cost : 0;
      state.finished = true;
    } else if (event.type === 'error') {
      const said = event.error?.data?.message ?? event.error?.message ?? event.error?.name;
      state.errors.push(said ? toolSaid('OpenCode', said) : 'Erro do OpenCode.');
    }
  }

  async #runTurn(turn, prompt) {
    this.turn = turn;
    const state = { finished: false, errors: [], tokens: { input: 0, output: 0, cacheRead: 0, cacheWrite: 0, costUsd: 0 } };
    this.run = runTurnProcess(this.program, this.#args(prompt), {
      cwd: this.init.cwd || undefined,
      env: environment(this.init, this.guard),
      onEvent: (event) => this.#event(event, state),
    });
    const outcome = await this.run.done;
    this.run = null;
    this.turn = null;
    if (turn.cancelled) return turn.finish({ sessionId: this.sessionId });
    const errors = [...state.errors];
    if (!errors.length && (!state.finished || outcome.code !== 0)) errors.push(endedEarly('OpenCode', outcome));
    return turn.finish({
      error: errors.length > 0,
      errors,
      sessionId: this.sessionId,
      tokens: state.tokens,
      usage: state.tokens,
      costUsd: state.tokens.costUsd,
    });
  }

  send({ text }) {
    const body = typeof text === 'string' ? text : '';
    // `run` has no system prompt option: the instructions open the conversation.
    const instructions = systemPromptOf(this.init);
    const prompt = !this.sessionId && instructions ? `${instructions}\n\n---\n\n${body}` : body;
    this.#runTurn(new Turn('task'), prompt);
  }

  interrupt() {
    this.approvals.dropAll();
    super.interrupt();
  }

  permission(message) {
    if (!this.approvals.answer(message)) super.permission();
  }

  close() {
    super.close();
    this.approvals.dropAll();
    this.guard?.close();
  }

  reconfigure(init) {
    this.init = { ...init, type: 'init' };
    this.program = opencodeProgram(this.init);
    this.cards = new LinkedCards(this.init);
  }

  resume({ sessionId }) {
    this.sessionId = String(sessionId);
    emit('resumed', { messages: [] });
    emit('session', { sessionId: this.sessionId, model: this.init.model ?? '', effort: this.init.effort ?? '' });
  }
}

// `opencode models` prints one "provider/model" per line.
async function catalog(init) {
  let stdout;
  try {
    ({ stdout } = await execFileAsync(opencodeProgram(init), ['models'], { env: environment(init), maxBuffer: 16 * 1024 * 1024 }));
  } catch (error) {
    throw new Error(`Não foi possível listar os modelos do OpenCode: ${(error.stderr || error.message).trim()}`);
  }
  const ids = stdout.split('\n').map((line) => line.trim()).filter((line) => /^[^\s/]+\/\S+$/.test(line));
  const models = ids.map((id) => ({ model: id, displayName: id, efforts: [] }));
  const providers = [...new Set(ids.map((id) => id.split('/')[0]))].map((id) => ({ id, name: id, env: [] }));
  return { models, providers };
}

async function start(init) {
  const session = new OpencodeSession(init);
  await session.guard?.listening;
  return session;
}

runAdapter({ start, catalog });
