// The Agent SDK options of a Claude Code session, from the init message.
import { fileURLToPath } from 'node:url';
import { resolveExecutable } from './executable.mjs';
import { serverEnv, serverTimeout } from './server-entry.mjs';
import { systemPromptOf } from './system-prompt.mjs';

const BUNDLED_CLAUDE = fileURLToPath(new URL('../node_modules/@anthropic-ai/claude-code/bin/claude.exe', import.meta.url));
const MEMORY_SERVER = 'kestrova-memory';

const strings = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string') : []);
const toolName = (server, tool) => `mcp__${server}__${tool}`;

export function claudeExecutable(init) {
  const found = resolveExecutable(init.cli, [BUNDLED_CLAUDE]);
  if (!found) throw new Error('Claude Code não foi encontrado: instale a CLI "claude" ou reinstale o Kestrova.');
  return found;
}

function toolServers(init) {
  const servers = {};
  const allowed = [];
  const denied = [];
  const browserDenied = strings(init.browserDenied);
  for (const entry of Array.isArray(init.browsers) ? init.browsers : []) {
    if (!entry || typeof entry.name !== 'string' || !entry.name) continue;
    const server = { type: 'stdio', command: entry.command, args: strings(entry.args) };
    const env = serverEnv(entry);
    if (env) server.env = env;
    if (serverTimeout(entry)) server.timeout = serverTimeout(entry) * 1000;
    servers[entry.name] = server;
    if (entry.name.startsWith('kestrova-browser')) denied.push(...browserDenied.map((tool) => toolName(entry.name, tool)));
  }
  const memory = init.memory;
  if (memory && typeof memory === 'object' && typeof memory.url === 'string') {
    const server = { type: 'http', url: memory.url };
    if (typeof memory.token === 'string' && memory.token) server.headers = { Authorization: `Bearer ${memory.token}` };
    servers[MEMORY_SERVER] = server;
    allowed.push(...strings(memory.tools).map((tool) => toolName(MEMORY_SERVER, tool)));
    denied.push(...strings(memory.denied).map((tool) => toolName(MEMORY_SERVER, tool)));
  }
  return { servers, allowed, denied };
}

// A consultant's commands run in Claude Code's own sandbox (bubblewrap on
// Linux) with no folder to write to, so a line the program's policy let
// through still cannot write. The sandbox also cuts every connection but its
// web proxy, which the database clients cannot use: a consultant that needs
// the network runs its commands on the policy alone. Without bubblewrap
// Claude Code warns and runs them on the policy alone too.
function consultantSandbox(init) {
  const folders = [init.cwd, ...strings(init.addDirs)].filter((folder) => typeof folder === 'string' && folder);
  return {
    enabled: true,
    failIfUnavailable: false,
    allowUnsandboxedCommands: false,
    autoAllowBashIfSandboxed: false,
    filesystem: { denyWrite: folders },
  };
}

// canUseTool answers the tool's permission requests; resume is the
// conversation to continue, if any. A consultant loads no settings files
// (a project's own allow rules would skip the program's decision) and gets
// only the built-in tools the init names.
export function claudeOptions(init, { canUseTool, resume, stderr }) {
  const { servers, allowed, denied } = toolServers(init);
  const consultant = init.consultant === true;
  const bypass = !consultant && init.bypassPermissions === true && init.readOnly !== true;
  const options = {
    pathToClaudeCodeExecutable: claudeExecutable(init),
    includePartialMessages: true,
    systemPrompt: { type: 'preset', preset: 'claude_code', append: systemPromptOf(init) },
    settingSources: consultant ? [] : ['user', 'project', 'local'],
    permissionMode: bypass ? 'bypassPermissions' : 'default',
    allowDangerouslySkipPermissions: bypass,
    canUseTool,
    mcpServers: servers,
    allowedTools: allowed,
    disallowedTools: denied,
    stderr,
  };
  if (typeof init.cwd === 'string' && init.cwd) options.cwd = init.cwd;
  if (typeof init.model === 'string' && init.model) options.model = init.model;
  if (typeof init.effort === 'string' && init.effort) options.effort = init.effort;
  if (consultant || Array.isArray(init.tools)) options.tools = strings(init.tools);
  if (consultant && init.network !== true) {
    options.sandbox = consultantSandbox(init);
    options.settingsDelivery = 'argv'; // any Claude Code reads it; it holds folder names only
  }
  const addDirs = strings(init.addDirs);
  if (addDirs.length) options.additionalDirectories = addDirs;
  if (typeof init.maxBudgetUsd === 'number') options.maxBudgetUsd = init.maxBudgetUsd;
  if (resume) options.resume = resume;
  return options;
}
