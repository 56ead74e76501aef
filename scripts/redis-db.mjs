#!/usr/bin/env node
// Runs one Redis command for an agent through a Redis settings file written
// by the program: node redis-db.mjs <settings.json> <COMMAND> [args...].
// The password goes to redis-cli only through REDISCLI_AUTH. On a read-only
// card only commands that the server itself flags "readonly" run; on a
// production card KEYS, FLUSHDB and FLUSHALL never run. Settings with
// "limitSeconds" (a consulting sub-agent's) end each redis-cli run past it,
// and run every read that brings elements or values inside the program's own
// read-only script, which weighs it and reads it in one step of the server
// (lib/redis-bounds.mjs).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

import { resolveExecutable } from './lib/executable.mjs';
import { READ_SCRIPT, limitRefusal, pageOf, planSettings, readPlan, scriptArgument } from './lib/redis-bounds.mjs';

const PRODUCTION_REFUSED = new Set(['KEYS', 'FLUSHDB', 'FLUSHALL']);
// Reads of the server's own state that the server does not flag "readonly".
const SERVER_READS = new Set(['INFO']);

function fail(message) {
  process.stderr.write(`redis-db: ${message}\n`);
  process.exit(2);
}

// redis-cli as the program looks it up (PATH, then where its packages put
// it), never the settings file's "cli": whoever could write that file would
// choose what runs with the card's password.
const REDIS_CLI_PLACES = ['/opt/homebrew/bin/redis-cli', '/usr/local/bin/redis-cli', '/usr/bin/redis-cli'];

function redisCliProgram() {
  return (
    resolveExecutable('redis-cli', REDIS_CLI_PLACES) ??
    fail('o redis-cli não foi encontrado; instale-o (no Debian, o pacote redis-tools) e tente de novo.')
  );
}

function readSettings(path) {
  try {
    const settings = JSON.parse(readFileSync(path, 'utf8'));
    if (typeof settings !== 'object' || settings === null || typeof settings.host !== 'string') throw new Error();
    return settings;
  } catch {
    return fail('não foi possível ler o arquivo de configuração do Redis.');
  }
}

// redis-cli with the card's connection; -e makes an error reply a failing
// status.
function redisCli(settings, words, extra = []) {
  const args = ['-h', settings.host.trim(), '-p', String(settings.port), '-n', String(settings.db ?? '0')];
  args.push('--no-auth-warning', '-e', ...extra);
  if (settings.user) args.push('--user', settings.user);
  args.push(...words);
  // Without a password redis-cli must not log in at all: a failed AUTH would
  // print its error beside every answer.
  const env = { ...process.env };
  delete env.REDISCLI_AUTH;
  if (settings.password) env.REDISCLI_AUTH = String(settings.password);
  const options = { env, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 };
  const limit = Number(settings.limitSeconds);
  if (limit > 0) Object.assign(options, { timeout: limit * 1000, killSignal: 'SIGKILL' });
  const run = spawnSync(redisCliProgram(), args, options);
  if (run.error?.code === 'ETIMEDOUT') fail(`o Redis não respondeu em ${limit} s; o comando foi interrompido.`);
  // One that could not be started (or was ended) has no output to read.
  if (run.error) fail(`não foi possível executar o redis-cli: ${run.error.message}`);
  return run;
}

// The run's failure passed on as redis-cli told it.
function failedRun(run) {
  if (run.status !== 0) {
    process.stderr.write(run.stderr.length ? run.stderr : run.stdout);
    process.exit(run.status ?? 1);
  }
}

// Why the server would not run the read script, or null.
function withoutReadScript(answer) {
  if (/^NOPERM .*'eval_ro'/im.test(answer))
    return 'o usuário deste card no Redis não pode rodar EVAL_RO (dê a ele a permissão +eval_ro para ler valores)';
  if (/^ERR unknown command .eval_ro/im.test(answer))
    return 'este servidor Redis é anterior à versão 7.0 e não tem EVAL_RO';
  return null;
}

// The server's settings a weighing needs, read here since a script may not
// run CONFIG GET; one the card's user may not read is left out, unknown.
function serverSettings(settings, names) {
  const found = {};
  for (const name of names) {
    const run = redisCli(settings, ['CONFIG', 'GET', name]);
    const [said, value] = run.status === 0 ? run.stdout.toString('utf8').split('\n') : [];
    if (said === name && value !== '') found[name] = value;
  }
  return found;
}

// The plan run in the program's read-only script.
function scriptRun(settings, plan) {
  const server = serverSettings(settings, planSettings(plan));
  return redisCli(settings, ['EVAL_RO', READ_SCRIPT, '0', scriptArgument(plan, server)]);
}

const answerOf = (run) => run.stderr.toString('utf8') + run.stdout.toString('utf8');

// The script's run, or the refusal it came back with.
function checked(plan, run) {
  if (run.status === 0) return run;
  const answer = answerOf(run);
  const refusal = limitRefusal(plan, answer);
  if (refusal !== null) fail(refusal);
  const without = withoutReadScript(answer);
  if (without !== null)
    fail(
      `${without}, que o Kestrova usa para pesar e ler num passo só o que ${plan.name} traz; aqui o ` +
        'sub-agente de consulta lê só o que tem tamanho fixo (TYPE, TTL, STRLEN, HLEN, LLEN, SCARD, ZCARD, XLEN...).',
    );
  return run;
}

// A consultant's read that brings elements or values runs inside the
// program's read-only script, which weighs it first in the same step of the
// server; the others run as they stand. One too long to bring whole answers
// its first page, saying what was left out. Returns the run, or null.
function boundedRun(settings, words) {
  const plan = readPlan(words);
  if (plan === null) return null;
  if (plan.refusal !== undefined) fail(plan.refusal);
  const run = scriptRun(settings, plan);
  const page = run.status === 0 ? null : pageOf(plan, answerOf(run));
  if (page === null) return checked(plan, run);
  const pagePlan = readPlan(page.words);
  const paged = checked(pagePlan, scriptRun(settings, pagePlan));
  return { ...paged, stderr: Buffer.concat([paged.stderr, Buffer.from(`redis-db: ${page.note}\n`)]) };
}

// The server's own flags of the command (of its subcommand when it has one).
function commandFlags(settings, words) {
  const names = words.length > 1 ? [`${words[0]}|${words[1]}`, words[0]] : [words[0]];
  for (const name of names) {
    const run = redisCli(settings, ['COMMAND', 'INFO', name], ['--json']);
    failedRun(run);
    let info;
    try {
      info = JSON.parse(run.stdout.toString('utf8'));
    } catch {
      fail('resposta inesperada do COMMAND INFO.');
    }
    const entry = Array.isArray(info) ? info[0] : null;
    if (Array.isArray(entry) && Array.isArray(entry[2])) return entry[2].map((flag) => String(flag).toLowerCase());
  }
  return null;
}

const [settingsPath, ...words] = process.argv.slice(2);
if (!settingsPath || words.length === 0) fail('uso: node redis-db.mjs <arquivo.json> COMANDO [argumentos...]');
if (words[0].startsWith('-')) fail('passe um comando do Redis, sem opções do redis-cli.');
const settings = readSettings(settingsPath);
const command = words[0].toUpperCase();

if (settings.production === true && PRODUCTION_REFUSED.has(command))
  fail(`${command} não é permitido em um banco de PRODUÇÃO; use SCAN.`);
if (settings.write !== true && !SERVER_READS.has(command)) {
  const flags = commandFlags(settings, words);
  if (flags === null) fail(`comando desconhecido para este servidor: ${words[0]}`);
  if (!flags.includes('readonly')) fail(`este banco é somente leitura e ${command} não é um comando de leitura.`);
}

const run = (Number(settings.limitSeconds) > 0 && boundedRun(settings, words)) || redisCli(settings, words);
process.stdout.write(run.stdout);
process.stderr.write(run.stderr);
// Not process.exit: it would end the script before a slow reader has taken
// the whole answer from the pipe.
process.exitCode = run.status ?? 1;
