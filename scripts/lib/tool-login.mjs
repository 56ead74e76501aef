// Whether the session's tool has a login to work with, asked before a task
// reaches it: a tool without one would only answer with its own "please log
// in" words after the user waited. An answer the tool cannot give counts as
// logged in: the task then shows what the tool says.
import { execFile } from 'node:child_process';
import { emit } from './adapter-protocol.mjs';

// `claude auth status` answers in about a second; a stuck one must not hold the session.
const STATUS_TIMEOUT_MS = 20_000;

function run(program, args, env = process.env) {
  return new Promise((resolve) => {
    // It exits with 1 when logged out: the output still says why.
    execFile(program, args, { env, timeout: STATUS_TIMEOUT_MS }, (error, stdout) =>
      resolve(error?.killed || error?.code === 'ENOENT' ? null : stdout),
    );
  });
}

// Credentials in the environment stand for a login, and another provider
// (Bedrock, Vertex) logs in its own way; else Claude Code's own status in
// this process's environment (its account folder).
const CLAUDE_CREDENTIALS = [
  'ANTHROPIC_API_KEY',
  'ANTHROPIC_AUTH_TOKEN',
  'CLAUDE_CODE_OAUTH_TOKEN',
  'CLAUDE_CODE_USE_BEDROCK',
  'CLAUDE_CODE_USE_VERTEX',
];

export async function claudeLoggedIn(program) {
  if (CLAUDE_CREDENTIALS.some((name) => process.env[name])) return true;
  const stdout = await run(program, ['auth', 'status', '--json']);
  let status;
  try {
    status = JSON.parse(stdout ?? '');
  } catch {
    return true;
  }
  const provider = typeof status?.apiProvider === 'string' ? status.apiProvider : 'firstParty';
  return status?.loggedIn !== false || provider !== 'firstParty';
}

// Codex through its running app server: a login is needed only by the
// OpenAI provider, and an API key in the environment stands for one.
export async function codexLoggedIn(server) {
  if (process.env.OPENAI_API_KEY || process.env.CODEX_API_KEY) return true;
  try {
    const account = await server.request('account/read', { refreshToken: false });
    return !(account?.requiresOpenaiAuth === true && !account.account);
  } catch {
    return true;
  }
}

// The Cursor CLI's own status in the session's environment (its account
// folder); an API key in the environment stands for a login.
export async function cursorLoggedIn(program, env) {
  if (env.CURSOR_API_KEY) return true;
  const stdout = await run(program, ['status', '--format', 'json'], env);
  try {
    return JSON.parse(stdout ?? '')?.isAuthenticated !== false;
  } catch {
    return true;
  }
}

// The login state of one session: looked at before a task until one is
// found (the user may log in from Contas meanwhile); each look that finds
// none tells the program.
export class LoginWatch {
  constructor(check) {
    this.check = check;
    this.found = false;
  }

  // Whether the tool has a login now.
  async look() {
    this.found = await this.check();
    if (!this.found) emit('login_required', {});
    return this.found;
  }

  // Before a task: false when it must be refused for want of a login.
  async beforeTask() {
    return this.found || this.look();
  }
}
