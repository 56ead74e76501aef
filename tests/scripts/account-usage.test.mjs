// scripts/account-usage.mjs against a loopback stand-in of the usage services.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { throwawayHome } from './fixtures/tool-env.mjs';

const SCRIPT = fileURLToPath(new URL('../../scripts/account-usage.mjs', import.meta.url));
const STANDIN = fileURLToPath(new URL('../fixtures/usage-standin.mjs', import.meta.url));
const PROGRAM = fileURLToPath(new URL('../fixtures/account-cli.mjs', import.meta.url));

async function usageService(t, home) {
  const dir = join(home.root, 'usage');
  mkdirSync(dir, { recursive: true });
  const server = spawn('node', [STANDIN, dir], { stdio: ['pipe', 'pipe', 'inherit'] });
  home.defer(async () => {
    server.stdin.end();
    await once(server, 'exit');
  });
  const [chunk] = await once(server.stdout, 'data');
  return {
    url: String(chunk).trim(),
    answer: (answers) => writeFileSync(join(dir, 'answers.json'), JSON.stringify(answers)),
    requests: () => readFileSync(join(dir, 'requests.jsonl'), 'utf8').trim().split('\n').map((line) => JSON.parse(line)),
  };
}

function usage(tool, env) {
  return new Promise((resolve, reject) => {
    execFile('node', [SCRIPT, tool, PROGRAM], { env }, (error, stdout, stderr) => {
      if (error) reject(error);
      else resolve({ lines: stdout.trim().split('\n'), stdout, stderr });
    });
  });
}

function writeJson(path, value) {
  mkdirSync(join(path, '..'), { recursive: true });
  writeFileSync(path, JSON.stringify(value));
}

test('windows are read from each tool login and labelled in Portuguese', async (t) => {
  const home = throwawayHome(t);
  const service = await usageService(t, home);
  const claudeDir = join(home.root, 'contas', 'claude');
  const codexDir = join(home.root, 'contas', 'codex');
  writeJson(join(claudeDir, '.credentials.json'), { claudeAiOauth: { accessToken: 'tok-claude' } });
  writeJson(join(codexDir, 'auth.json'), { tokens: { access_token: 'tok-codex', account_id: 'conta-1' } });
  service.answer({
    'tok-claude': { body: { five_hour: { utilization: 37 }, seven_day: { utilization: 12.5 }, seven_day_opus: null } },
    'tok-codex': {
      body: {
        rate_limit: {
          primary_window: { used_percent: 3, limit_window_seconds: 18_000 },
          secondary_window: { used_percent: 100, limit_window_seconds: 604_800 },
        },
      },
    },
    'tok-codex-free': {
      body: { rate_limit: { primary_window: { used_percent: 9, limit_window_seconds: 86_400 }, secondary_window: null } },
    },
  });
  const env = { ...home.env, KESTROVA_ACCOUNT_USAGE_URL: service.url };

  const cases = [
    {
      tool: 'claude',
      env: { CLAUDE_CONFIG_DIR: claudeDir },
      windows: [
        { id: 'five_hour', label: '5 horas', usedPercent: 37 },
        { id: 'seven_day', label: '7 dias', usedPercent: 12.5 },
      ],
    },
    {
      tool: 'codex',
      env: { CODEX_HOME: codexDir },
      windows: [
        { id: 'five_hour', label: '5 horas', usedPercent: 3 },
        { id: 'seven_day', label: '7 dias', usedPercent: 100 },
      ],
    },
  ];
  for (const c of cases) {
    const { lines } = await usage(c.tool, { ...env, ...c.env });
    assert.deepEqual(lines.map((line) => JSON.parse(line)), [{ limits: { windows: c.windows } }], c.tool);
  }
  // Without a folder variable the tool's own folder under HOME.
  writeJson(join(home.home, '.codex', 'auth.json'), { tokens: { access_token: 'tok-codex-free' } });
  const { lines } = await usage('codex', env);
  assert.deepEqual(JSON.parse(lines[0]), { limits: { windows: [{ id: 'primary', label: '1 dia', usedPercent: 9 }] } });

  const requests = service.requests();
  assert.deepEqual(requests.map((r) => [r.path, r.token]), [
    ['/api/oauth/usage', 'tok-claude'],
    ['/backend-api/wham/usage', 'tok-codex'],
    ['/backend-api/wham/usage', 'tok-codex-free'],
  ]);
  assert.ok(requests.every((r) => !r.leaked), 'a token stood in a command line');
});

test('logins without a usage service, refusals and garbage answer one error line without the token', async (t) => {
  const home = throwawayHome(t);
  const service = await usageService(t, home);
  service.answer({ 'tok-lixo': { raw: 'not json at all' }, 'tok-cheio': { status: 429, raw: '{}' } });
  const folder = (name) => join(home.root, 'contas', name);
  writeJson(join(folder('helper'), 'settings.json'), { apiKeyHelper: 'echo sk-ant-x' });
  writeJson(join(folder('chave'), 'auth.json'), { auth_mode: 'apikey', OPENAI_API_KEY: 'sk-proj-segredo' });
  // Claude Code's own folder keeps its key in ~/.claude.json, beside it.
  writeJson(join(home.home, '.claude.json'), { primaryApiKey: 'sk-ant-padrao' });
  for (const name of ['recusada', 'lixo', 'cheio']) writeJson(join(folder(name), '.credentials.json'), { claudeAiOauth: { accessToken: `tok-${name}` } });

  const cases = [
    ['claude', { CLAUDE_CONFIG_DIR: folder('nada') }, 'O uso só é lido em contas com login do plano, e esta conta não tem um.'],
    ['claude', { CLAUDE_CONFIG_DIR: folder('helper') }, 'Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.'],
    ['claude', {}, 'Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.'],
    // A key in the environment is what the tool uses, whatever its folder holds.
    ['claude', { CLAUDE_CONFIG_DIR: folder('nada'), ANTHROPIC_API_KEY: 'sk-ant-x' }, 'Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.'],
    ['claude', { CLAUDE_CONFIG_DIR: folder('recusada'), ANTHROPIC_AUTH_TOKEN: 'sk-x' }, 'Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.'],
    ['codex', { CODEX_HOME: folder('chave') }, 'Esta conta entra por chave de API, e o uso só é lido em contas com login do plano.'],
    ['claude', { CLAUDE_CONFIG_DIR: folder('recusada') }, 'O serviço de uso recusou o login desta conta (HTTP 401). Entre de novo.'],
    ['claude', { CLAUDE_CONFIG_DIR: folder('lixo') }, 'Resposta inválida ao ler o uso.'],
    ['claude', { CLAUDE_CONFIG_DIR: folder('cheio') }, 'O serviço de uso pediu uma pausa (HTTP 429). Tente mais tarde.'],
    ['cursor', {}, 'Ferramenta sem suporte a contas.'],
  ];
  for (const [tool, variables, error] of cases) {
    const { lines, stdout, stderr } = await usage(tool, { ...home.env, KESTROVA_ACCOUNT_USAGE_URL: service.url, ...variables });
    assert.deepEqual(lines.map((line) => JSON.parse(line)), [{ error }], `${tool} ${JSON.stringify(variables)}`);
    // The stand-in echoes a refused token; nothing of a secret comes back out.
    assert.doesNotMatch(stdout + stderr, /tok-|sk-/);
  }
});

test('a service that cannot be reached is an error line, not a crash', async (t) => {
  const home = throwawayHome(t);
  const dir = join(home.root, 'conta');
  writeJson(join(dir, '.credentials.json'), { claudeAiOauth: { accessToken: 'tok-longe' } });
  // A port nobody listens on: taken, then freed.
  const probe = spawn('node', ['-e', "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"]);
  const [port] = await once(probe.stdout, 'data');
  const { lines, stdout } = await usage('claude', {
    ...home.env,
    CLAUDE_CONFIG_DIR: dir,
    KESTROVA_ACCOUNT_USAGE_URL: `http://127.0.0.1:${String(port).trim()}`,
  });
  assert.deepEqual(JSON.parse(lines[0]), { error: 'Não foi possível consultar o serviço de uso: ECONNREFUSED.' });
  assert.doesNotMatch(stdout, /tok-/);
});
