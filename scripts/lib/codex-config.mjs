// How a Codex thread is started for the init message: sandbox, approvals,
// instructions and the tool servers of the linked cards.
import { fileURLToPath } from 'node:url';
import { serverEnv, serverTimeout } from './server-entry.mjs';
import { resolveExecutable } from './executable.mjs';
import { systemPromptOf } from './system-prompt.mjs';

const BUNDLED_CODEX = fileURLToPath(new URL('../node_modules/@openai/codex/bin/codex.js', import.meta.url));
const MEMORY_SERVER = 'kestrova-memory';
// Codex drops, for the whole session, a server that has not answered within
// ten seconds; ours are local scripts that a loaded machine can start slower.
const SERVER_START_LIMIT_SEC = 60;

const strings = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string') : []);

export function codexExecutable(init) {
  const found = resolveExecutable(init.cli, [BUNDLED_CODEX]);
  if (!found) throw new Error('Codex não foi encontrado: instale a CLI "codex" ou reinstale o Kestrova.');
  return found;
}

// Configuration overrides, as the app server takes them (dotted keys).
function configOverrides(init) {
  const config = {};
  const denied = strings(init.browserDenied);
  for (const entry of Array.isArray(init.browsers) ? init.browsers : []) {
    if (!entry || typeof entry.name !== 'string' || !entry.name) continue;
    const server = { command: entry.command, args: strings(entry.args), startup_timeout_sec: SERVER_START_LIMIT_SEC };
    if (entry.name.startsWith('kestrova-browser') && denied.length) server.disabled_tools = denied;
    if (serverEnv(entry)) server.env = serverEnv(entry);
    if (serverTimeout(entry)) server.tool_timeout_sec = serverTimeout(entry);
    config[`mcp_servers.${entry.name}`] = server;
  }
  const memory = init.memory;
  if (memory && typeof memory === 'object' && typeof memory.url === 'string') {
    const server = { url: memory.url };
    if (typeof memory.token === 'string' && memory.token) server.http_headers = { Authorization: `Bearer ${memory.token}` };
    const allowed = strings(memory.tools);
    if (allowed.length) server.enabled_tools = allowed;
    if (strings(memory.denied).length) server.disabled_tools = strings(memory.denied);
    config[`mcp_servers.${MEMORY_SERVER}`] = server;
  }
  if (init.network === true) config['sandbox_workspace_write.network_access'] = true;
  return config;
}

function sandboxOf(init) {
  if (init.consultant === true || init.readOnly === true || (Array.isArray(init.tools) && init.tools.length === 0)) return 'read-only';
  if (init.bypassPermissions === true) return 'danger-full-access';
  return 'workspace-write';
}

function approvalOf(init) {
  // A consultant's read-only sandbox still reads the whole disk: "untrusted"
  // makes it ask before every command, so the program's policy judges each.
  if (init.consultant === true) return 'untrusted';
  return init.bypassPermissions === true && init.readOnly !== true ? 'never' : 'on-request';
}

// Parameters of thread/start and thread/resume.
export function threadParams(init) {
  const params = {
    approvalPolicy: approvalOf(init),
    sandbox: sandboxOf(init),
    config: configOverrides(init),
    developerInstructions: systemPromptOf(init),
  };
  if (typeof init.cwd === 'string' && init.cwd) params.cwd = init.cwd;
  if (typeof init.model === 'string' && init.model) params.model = init.model;
  return params;
}

// The sandbox of each turn: a consultant of a database card needs the
// network for the engines' clients, which the read-only sandbox cuts.
export function turnSandbox(init) {
  return init.consultant === true ? { type: 'readOnly', networkAccess: init.network === true } : null;
}

export function effortOf(init) {
  return typeof init.effort === 'string' && init.effort ? init.effort : null;
}
