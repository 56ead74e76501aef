// A hunt for faults of the program's end: runs of the real `kestrova --serve`,
// each on a throwaway home, ended by SIGTERM or SIGINT at a random moment
// while a browser card's launch (Debian's Chromium), a git pull from a remote
// that never answers, log cards running commands (some writing as fast as
// they can), terminals (with commands that slip out of their session) and a
// coordinated agent session (the Node test adapter, in a long turn) are under
// way; some runs send a second signal during the end, and some signal the
// program as it starts, before it prints its address; a second start is made
// while the first ends. Each run reports how the first program ended (status
// or signal), how long its end took (with the exit's timed steps when it took
// over 2 s), whether the second start ended with a running program, whether
// any process of the run was left, and what held back or ignored an ending
// signal before it came (a thread of the program, or a child).
//
//   node tests/fuzz/exit-hunt.mjs [--runs 300] [--parallel 8] [--seed 1]
//
// KESTROVA_BIN names the program. Longer than the suite's soak: not run by
// `make test`. Run through isolated.sh it has a network namespace of its own.
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { readdir, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { promisify } from 'node:util';

import { openPage, processesOfHomeAsync } from '../scripts/fixtures/kestrova-page.mjs';
import { throwawayEnv } from '../scripts/fixtures/tool-env.mjs';
import { rngOf, sharedProgram } from './command-sequences.mjs';

// Whatever takes longer than these is a finding (a hang), not a slow exit.
const EXIT_BOUND_MS = 60_000;
const LEFTOVER_BOUND_MS = 15_000;
// The exit's own bound, past which a run's timed steps are reported.
const EXIT_TARGET_MS = 2000;

// Log cards' commands: a slow writer, and writers as fast as they can.
const LOG_COMMANDS = [
  'while :; do echo caça; sleep 0.01; done',
  'yes ERROR linha | head -c 50000000',
  'seq 1 10000000',
  'yes ERROR linha',
];

// A remote that takes every connection and never says a word.
async function silentRemote() {
  const held = [];
  const server = createServer((socket) => held.push(socket));
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    port: server.address().port,
    close: () => {
      for (const socket of held) socket.destroy();
      server.close();
    },
  };
}

async function home(shared, remotePort) {
  const root = mkdtempSync(join(tmpdir(), 'kestrova-exit-hunt-'));
  const homeDir = join(root, 'home');
  for (const dir of ['home', 'data', 'run', 'work']) mkdirSync(join(root, dir), { recursive: true, mode: 0o700 });
  writeFileSync(join(homeDir, '.gitconfig'), '[user]\n\tname = Caça\n\temail = caca@example.com\n[init]\n\tdefaultBranch = main\n');
  const repo = join(root, 'work/repo');
  const env = {
    ...throwawayEnv(root, homeDir),
    PATH: `${shared.tools}:/usr/local/bin:/usr/bin:/bin`,
    GIT_CONFIG_NOSYSTEM: '1',
    // The exit's timed steps, on standard error.
    G_MESSAGES_DEBUG: 'kestrova',
  };
  // Without blocking the runs alongside, whose ends are being timed.
  const git = (...args) => execFileAsync('git', ['-C', repo, ...args], { env });
  mkdirSync(repo);
  await git('init', '-q');
  writeFileSync(join(repo, 'a.txt'), 'a\n');
  await git('add', '-A');
  await git('commit', '-q', '-m', 'a');
  await git('remote', 'add', 'origin', `git://127.0.0.1:${remotePort}/app.git`);
  await git('config', 'branch.main.remote', 'origin');
  await git('config', 'branch.main.merge', 'refs/heads/main');
  // The agent's turn lasts longer than any run.
  env.KESTROVA_TEST_ADAPTER_PLAN = '{}';
  return { root, home: homeDir, repo, env, work: join(root, 'work') };
}

// A later start of the program with the same home: whether it printed an
// address (it runs), and its process.
async function secondStart(program, env) {
  const child = spawn(program, ['--serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = once(child, 'exit');
  let said = '';
  child.stderr.on('data', (chunk) => (said += chunk));
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const first = await Promise.race([lines.next().then(({ value }) => value ?? ''), exited.then(() => '')]);
  return { child, exited, runs: first.startsWith('http://'), said: said.trim() };
}

function within(promise, ms) {
  let timer;
  const late = new Promise((done) => (timer = setTimeout(() => done(undefined), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

const execFileAsync = promisify(execFile);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function leftAfter(homeDir) {
  const deadline = Date.now() + LEFTOVER_BOUND_MS;
  for (;;) {
    const left = await processesOfHomeAsync(homeDir);
    if (!left.length || Date.now() > deadline) return left.length;
    await sleep(100);
  }
}

// The exit's timeline in the program's debug log: "time what" per line.
function exitSteps(printed) {
  return [...printed.matchAll(/kestrova-DEBUG: ([\d:.]+): exit:? (.*)/g)].map(([, time, what]) => `${time} ${what}`);
}

// The end's length by the program's own clock: from the signal to its last
// word in the debug log (after which it only returns). The hunt's own loop,
// busy with the pages of the runs alongside, may hear of an exit late.
function ownExitMs(signalledAt, steps) {
  const last = steps.at(-1)?.split(' ')[0];
  if (!last) return undefined;
  const [h, m, sec] = last.split(':').map(Number);
  const at = new Date(signalledAt);
  at.setHours(h, m, Math.floor(sec), Math.round((sec % 1) * 1000));
  return at.getTime() - signalledAt;
}

// SIGINT and SIGTERM in a signal set of /proc.
const SIGINT_BIT = 0x2n;
const ENDING_SIGNALS = 0x4002n;
// What sets its own ending signals: an interactive bash ignores SIGTERM, and
// a command bash puts in the background of a subshell (where there is no job
// control: a terminal's escape) starts with SIGINT ignored.
const SETS_ITS_OWN = new Set(['bash']);
const IGNORED_BY_BASH = new Map([['sleep 301', SIGINT_BIT]]);
// A process that holds every signal back a moment (as Chromium does while it
// starts a thread or a process) holds them back itself: SIGHUP, SIGUSR1 and
// SIGUSR2 with them tell it.
const EVERY_SIGNAL_MARK = 0xa01n;

// The signal set `field` ("SigBlk") of a status file of /proc; 0 once gone.
async function signalSet(status, field) {
  const text = await readFile(status, 'latin1').catch(() => '');
  const found = new RegExp(`^${field}:\\s*([0-9a-f]+)`, 'm').exec(text);
  return found ? BigInt(`0x${found[1]}`) : 0n;
}

// The ending signals held back in a status file of /proc, but by one that
// holds every signal back a moment.
async function endingSignalsHeld(status) {
  const blocked = await signalSet(status, 'SigBlk');
  return (blocked & EVERY_SIGNAL_MARK) === EVERY_SIGNAL_MARK ? 0n : blocked & ENDING_SIGNALS;
}

// Whether the program catches SIGINT and SIGTERM, as it does from before its
// libraries' own start.
async function catchesEndingSignals(pid) {
  return ((await signalSet(`/proc/${pid}/status`, 'SigCgt')) & ENDING_SIGNALS) === ENDING_SIGNALS;
}

// What holds back or ignores an ending signal: a thread of the program, or a
// process of the run that did not set its own.
async function holdingEndingSignals(program, homeDir) {
  const found = [];
  const tasks = await readdir(`/proc/${program}/task`).catch(() => []);
  for (const task of tasks)
    if (await endingSignalsHeld(`/proc/${program}/task/${task}/status`))
      found.push(`thread ${(await readFile(`/proc/${program}/task/${task}/comm`, 'latin1').catch(() => '')).trim()}`);
  for (const pid of await processesOfHomeAsync(homeDir)) {
    if (Number(pid) === program) continue;
    const name = (await readFile(`/proc/${pid}/comm`, 'latin1').catch(() => '')).trim();
    if (SETS_ITS_OWN.has(name)) continue;
    const status = `/proc/${pid}/status`;
    const line = (await readFile(`/proc/${pid}/cmdline`, 'latin1').catch(() => '')).split('\0').filter(Boolean).join(' ');
    const held = await endingSignalsHeld(status);
    const ignored = (await signalSet(status, 'SigIgn')) & ENDING_SIGNALS & ~(IGNORED_BY_BASH.get(line) ?? 0n);
    if (held) found.push(`${line}: SigBlk ${held}`);
    if (ignored) found.push(`${line}: SigIgn ${ignored}`);
  }
  return found;
}

// A run signalled as the program starts, before anything else: it ends with
// status 0 like any other end.
async function huntAtStart(index, draw, shared, run, outcome) {
  outcome.atStart = true;
  const child = spawn(shared.program, ['--serve', '--port', '0'], { env: run.env, cwd: run.work, stdio: 'ignore' });
  const exited = once(child, 'exit');
  // Before its first instruction (the loader mapping its libraries) nothing
  // of the program can take a signal: the kernel ends it.
  while (!(await catchesEndingSignals(child.pid))) await sleep(1);
  await sleep(Math.floor(draw() * 20));
  const signal = draw() < 0.5 ? 'SIGTERM' : 'SIGINT';
  outcome.signal = signal;
  const signalled = performance.now();
  child.kill(signal);
  const exit = await within(exited, EXIT_BOUND_MS);
  if (!exit) {
    outcome.hang = true;
    child.kill('SIGKILL');
    return;
  }
  outcome.ms = performance.now() - signalled;
  [outcome.code, outcome.killedBy] = exit;
  outcome.secondRuns = true;
  outcome.left = await leftAfter(run.home);
}

// One run; its outcome.
async function hunt(index, seed, shared, remote) {
  const draw = rngOf(seed * 100_003 + index);
  const run = await home(shared, remote.port);
  const outcome = { index };
  try {
    if (draw() < 0.1) {
      await huntAtStart(index, draw, shared, run, outcome);
      return outcome;
    }
    const page = await openPage(run.env, { program: shared.program, cwd: run.work });
    const calls = [];
    const call = (cmd, args) => calls.push(page.call(cmd, args).catch(() => {}));
    const logs = 1 + Math.floor(draw() * 2);
    outcome.logs = [];
    for (let i = 0; i < logs; ++i) {
      const command = LOG_COMMANDS[Math.floor(draw() * LOG_COMMANDS.length)];
      outcome.logs.push(command);
      call('log_start', { card: { id: `ruido${i}`, name: 'Ruído', source: 'command', command } });
    }
    const escapes = ['sleep 300', '(setsid sleep 301 &) ; sleep 300', 'nohup sleep 302 >/dev/null 2>&1 & sleep 300'];
    for (const [i, startupCommand] of escapes.entries())
      call('terminal_create', {
        id: `t${i}`, tool: 'shell', shell: 'bash', cwd: run.work, startupCommand, cols: 80, rows: 24, onEvent: page.channel().arg,
      });
    const agent = { id: 'a1', workspaceId: 'w1', name: 'Ana', tool: 'claude', cwd: run.work };
    await page.call('agent_configure', { graph: { agents: [agent], links: [] } });
    calls.push(
      page
        .call('agent_start', { id: 'a1' })
        .then(() => page.call('agent_send', { id: 'a1', text: '{"actions":[{"spawnChild":true},{"pause":60000}]}' }))
        .catch(() => {}),
    );
    call('git_pull', { root: run.repo });
    call('browser_start', { card: { id: `caca-${index}`, url: 'about:blank' } });
    // The end comes anywhere from at once to well after everything started.
    await sleep(Math.floor(draw() * 2500));
    outcome.holding = await holdingEndingSignals(page.pid, run.home);
    const signal = draw() < 0.5 ? 'SIGTERM' : 'SIGINT';
    outcome.signal = signal;
    const signalled = performance.now();
    outcome.signalledAt = Date.now();
    // Timed at the exit event itself, whatever else the hunt does meanwhile.
    let endedAt;
    const ended = page.exited.then((status) => ((endedAt = performance.now()), status));
    process.kill(page.pid, signal);
    // Some ends meet a second signal, as from a supervisor or a double Ctrl+C.
    if (draw() < 0.3) {
      await sleep(Math.floor(draw() * 300));
      outcome.again = true;
      try {
        process.kill(page.pid, draw() < 0.5 ? 'SIGTERM' : 'SIGINT');
      } catch {
        // already gone
      }
    }
    // The second start comes during the end.
    await sleep(Math.floor(draw() * 300));
    const second = await secondStart(shared.program, run.env);
    const exit = await within(ended, EXIT_BOUND_MS);
    if (!exit) {
      outcome.hang = true;
      process.kill(page.pid, 'SIGKILL');
    } else {
      outcome.ms = endedAt - signalled;
      const [code, killedBy] = exit;
      outcome.code = code;
      outcome.killedBy = killedBy;
    }
    outcome.secondRuns = second.runs;
    outcome.said = page.diagnostics.join('').slice(-2000);
    outcome.secondSaid = second.said;
    if (second.runs) second.child.kill('SIGTERM');
    const secondExit = await within(second.exited, EXIT_BOUND_MS);
    if (!secondExit) second.child.kill('SIGKILL');
    outcome.secondCode = secondExit ? secondExit[0] : 'não terminou';
    outcome.left = await leftAfter(run.home);
    if (await within(page.closed, EXIT_BOUND_MS)) {
      const steps = exitSteps(page.printed.join(''));
      outcome.ownMs = ownExitMs(outcome.signalledAt, steps);
      if (Math.max(outcome.ms, outcome.ownMs ?? 0) > EXIT_TARGET_MS) outcome.steps = steps;
    }
  } catch (error) {
    outcome.error = String(error?.message ?? error).split('\n')[0];
  } finally {
    for (const pid of await processesOfHomeAsync(run.home)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    await rm(run.root, { recursive: true, force: true });
  }
  return outcome;
}

function quantile(sorted, q) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const timesOf = (outcomes) => outcomes.filter((o) => o.ms !== undefined).map((o) => o.ms).sort((a, b) => a - b);

function percentiles(sorted) {
  const at = (q) => Math.round(quantile(sorted, q));
  return { runs: sorted.length, p50: at(0.5), p90: at(0.9), p99: at(0.99), max: Math.round(sorted.at(-1) ?? NaN), over2s: sorted.filter((t) => t > EXIT_TARGET_MS).length };
}

async function main(argv) {
  const option = (name, fallback) => {
    const at = argv.indexOf(name);
    return at >= 0 ? argv[at + 1] : fallback;
  };
  const runs = Number(option('--runs', '300'));
  const parallel = Number(option('--parallel', '8'));
  const seed = Number(option('--seed', '1'));
  const shared = sharedProgram();
  const remote = await silentRemote();
  const loopDelay = monitorEventLoopDelay();
  loopDelay.enable();
  const outcomes = [];
  let next = 0;
  const worker = async () => {
    while (next < runs) {
      const index = next++;
      const outcome = await hunt(index, seed, shared, remote);
      outcomes.push(outcome);
      const bad =
        outcome.error ||
        outcome.hang ||
        outcome.killedBy ||
        outcome.code !== 0 ||
        !outcome.secondRuns ||
        outcome.left ||
        outcome.holding?.length ||
        outcome.ms > EXIT_TARGET_MS ||
        outcome.ownMs > EXIT_TARGET_MS;
      if (bad) console.log(`execução ${index}: ${JSON.stringify(outcome)}`);
    }
  };
  try {
    await Promise.all(Array.from({ length: parallel }, worker));
  } finally {
    remote.close();
    shared.remove();
  }
  const times = timesOf(outcomes);
  const count = (test) => outcomes.filter(test).length;
  const summary = {
    runs: outcomes.length,
    crashes: count((o) => o.killedBy),
    nonZero: count((o) => o.code !== undefined && o.code !== 0),
    hangs: count((o) => o.hang),
    lostStarts: count((o) => o.secondRuns === false),
    leftovers: count((o) => o.left),
    holdingEndingSignals: count((o) => o.holding?.length),
    errors: count((o) => o.error),
    exitMs: percentiles(times),
    ownExitMs: percentiles(outcomes.filter((o) => o.ownMs !== undefined).map((o) => o.ownMs).sort((a, b) => a - b)),
    huntLoopDelayMaxMs: Math.round(loopDelay.max / 1e6),
    withFastLogMs: percentiles(timesOf(outcomes.filter((o) => o.logs?.some((c) => c.startsWith('yes') || c.startsWith('seq'))))),
    atStartMs: percentiles(timesOf(outcomes.filter((o) => o.atStart))),
    secondSignal: count((o) => o.again),
  };
  console.log(JSON.stringify(summary));
  const slow = summary.ownExitMs.p99 > EXIT_TARGET_MS;
  process.exitCode =
    summary.crashes || summary.nonZero || summary.hangs || summary.lostStarts || summary.leftovers || summary.holdingEndingSignals || slow ? 1 : 0;
}

await main(process.argv.slice(2));
