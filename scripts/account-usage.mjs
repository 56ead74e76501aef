#!/usr/bin/env node
// Reads how much of its usage limits one Claude Code or Codex account has
// spent. Run as `node account-usage.mjs <tool> <program>` in the account's
// environment (CLAUDE_CONFIG_DIR or CODEX_HOME names the folder; unset, the
// tool's default folder). It reads the login the tool keeps there, asks that
// login's usage service and prints one JSON line:
//   {"limits":{"windows":[{"id","label","usedPercent"}]}}  or  {"error": text}
// The token travels only in the request's header: never in an argument, the
// output or an error text.
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { homedir } from 'node:os';
import { join } from 'node:path';

// How long the service may take to answer.
const REQUEST_TIMEOUT_MS = 30_000;
// How long `<program> --version` may take.
const VERSION_TIMEOUT_MS = 10_000;

const SERVICES = {
  claude: { origin: 'https://api.anthropic.com', path: '/api/oauth/usage' },
  codex: { origin: 'https://chatgpt.com', path: '/backend-api/wham/usage' },
};

// The page shows these beside what the tool says of its login, which may be
// a key or a token this script does not see: they speak of the plan's login only.
const NO_LOGIN = 'O uso só é lido em contas com login do plano, e esta conta não tem um.';
const API_KEY_LOGIN = 'Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.';

class UsageError extends Error {}

// Tests point the service at a stand-in on this machine; nothing else may
// receive the token.
function serviceOrigin(tool) {
  const override = process.env.KESTROVA_ACCOUNT_USAGE_URL;
  if (override) {
    try {
      const url = new URL(override);
      if (url.protocol === 'http:' && ['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname)) return url.origin;
    } catch {
      // not a URL: the real service
    }
  }
  return SERVICES[tool].origin;
}

async function readJson(path) {
  try {
    return JSON.parse(await readFile(path, 'utf8'));
  } catch {
    return null;
  }
}

function folder(variable, name) {
  const value = process.env[variable];
  return value ? value : join(homedir(), name);
}

function programVersion(program) {
  return new Promise((resolve) => {
    execFile(program, ['--version'], { timeout: VERSION_TIMEOUT_MS }, (error, stdout) => {
      resolve(error ? null : (/\d+\.\d+\.\d+/.exec(String(stdout))?.[0] ?? null));
    });
  });
}

// A key in the environment is what Claude Code works with, before any login
// of its folder: such an account has no plan limits.
const CLAUDE_KEY_VARIABLES = ['ANTHROPIC_API_KEY', 'ANTHROPIC_AUTH_TOKEN'];

async function claudeLogin(program) {
  if (CLAUDE_KEY_VARIABLES.some((name) => process.env[name])) throw new UsageError(API_KEY_LOGIN);
  const dir = folder('CLAUDE_CONFIG_DIR', '.claude');
  const credentials = await readJson(join(dir, '.credentials.json'));
  const token = credentials?.claudeAiOauth?.accessToken;
  if (typeof token !== 'string' || !token) {
    const settings = await readJson(join(dir, 'settings.json'));
    // Claude Code keeps its state beside the folder's settings only for a
    // folder it was given; its own is ~/.claude.json.
    const state = await readJson(process.env.CLAUDE_CONFIG_DIR ? join(dir, '.claude.json') : join(homedir(), '.claude.json'));
    if (settings?.apiKeyHelper || state?.primaryApiKey) throw new UsageError(API_KEY_LOGIN);
    throw new UsageError(NO_LOGIN);
  }
  const version = await programVersion(program);
  return {
    headers: {
      authorization: `Bearer ${token}`,
      'anthropic-beta': 'oauth-2025-04-20',
      'user-agent': version ? `claude-code/${version}` : 'claude-code',
    },
  };
}

async function codexLogin(program) {
  const auth = await readJson(join(folder('CODEX_HOME', '.codex'), 'auth.json'));
  const token = auth?.tokens?.access_token;
  if (typeof token !== 'string' || !token) throw new UsageError(auth?.OPENAI_API_KEY ? API_KEY_LOGIN : NO_LOGIN);
  const version = await programVersion(program);
  const headers = {
    authorization: `Bearer ${token}`,
    'user-agent': version ? `codex_cli_rs/${version}` : 'codex_cli_rs',
  };
  if (typeof auth.tokens.account_id === 'string') headers['chatgpt-account-id'] = auth.tokens.account_id;
  return { headers };
}

function hoursOrDays(seconds) {
  if (seconds % 86_400 === 0) return seconds === 86_400 ? '1 dia' : `${seconds / 86_400} dias`;
  const hours = Math.round(seconds / 3_600);
  return hours === 1 ? '1 hora' : `${hours} horas`;
}

const isPercent = (value) => typeof value === 'number' && Number.isFinite(value);

function claudeWindows(body) {
  const windows = [];
  for (const [id, label] of [['five_hour', '5 horas'], ['seven_day', '7 dias']]) {
    const used = body?.[id]?.utilization;
    if (isPercent(used)) windows.push({ id, label, usedPercent: used });
  }
  return windows;
}

function codexWindows(body) {
  const windows = [];
  const limits = body?.rate_limit;
  for (const slot of ['primary_window', 'secondary_window']) {
    const window = limits?.[slot];
    if (!isPercent(window?.used_percent)) continue;
    const seconds = window.limit_window_seconds;
    const known = { 18_000: ['five_hour', '5 horas'], 604_800: ['seven_day', '7 dias'] }[seconds];
    const [id, label] = known ?? [slot.replace('_window', ''), isPercent(seconds) && seconds > 0 ? hoursOrDays(seconds) : 'Janela de uso'];
    windows.push({ id, label, usedPercent: window.used_percent });
  }
  return windows;
}

function statusError(status) {
  if (status === 401 || status === 403) return `O serviço de uso recusou o login desta conta (HTTP ${status}). Entre de novo.`;
  if (status === 429) return 'O serviço de uso pediu uma pausa (HTTP 429). Tente mais tarde.';
  return `O serviço de uso respondeu com erro (HTTP ${status}).`;
}

async function usage(tool, program) {
  const login = tool === 'codex' ? await codexLogin(program) : await claudeLogin(program);
  const service = SERVICES[tool === 'codex' ? 'codex' : 'claude'];
  let response;
  try {
    response = await fetch(serviceOrigin(tool === 'codex' ? 'codex' : 'claude') + service.path, {
      headers: { ...login.headers, accept: 'application/json' },
      signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
    });
  } catch (error) {
    // The cause's code names what failed (ENOTFOUND, ECONNREFUSED...); the
    // request itself, with its header, is never described.
    const reason = error?.name === 'TimeoutError' ? 'o serviço não respondeu' : (error?.cause?.code ?? 'falha de rede');
    throw new UsageError(`Não foi possível consultar o serviço de uso: ${reason}.`);
  }
  if (!response.ok) throw new UsageError(statusError(response.status));
  let body;
  try {
    body = await response.json();
  } catch {
    throw new UsageError('Resposta inválida ao ler o uso.');
  }
  return { windows: tool === 'codex' ? codexWindows(body) : claudeWindows(body) };
}

async function main() {
  const [tool, program] = process.argv.slice(2);
  let answer;
  if (tool !== 'claude' && tool !== 'codex') {
    answer = { error: 'Ferramenta sem suporte a contas.' };
  } else {
    try {
      answer = { limits: await usage(tool, program || tool) };
    } catch (error) {
      answer = { error: error instanceof UsageError ? error.message : 'Não foi possível ler o uso da conta.' };
    }
  }
  process.stdout.write(`${JSON.stringify(answer)}\n`);
}

await main();
