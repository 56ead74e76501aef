// A command-sequence fuzzer for `kestrova --serve`: the real program on a
// throwaway home, driven over its WebSocket as the page drives it, with
// thousands of calls drawn from every command of the page's contract, with
// plausible and hostile arguments over a small pool of ids, so that calls
// collide (a terminal and a session of one instance, removed instances,
// missing folders, a FIFO). After every reply it looks for a poisoned lock,
// a lost connection and a call left unanswered; at the end, for an exit that
// hangs and for processes left running. A finding is shrunk to a shorter
// sequence that still shows it.
//
//   node tests/fuzz/command-sequences.mjs [--seeds 1-20] [--calls 4000]
//
// runs a longer search (KESTROVA_BIN names the program). Nothing reaches the
// user's folders: every path the fuzzer names lies in its own temporary
// folder, the program's HOME and XDG folders are there too, no agent CLI is
// on its PATH (the coordinated sessions run the Node test adapter), programs
// that open things (xdg-open) are stand-ins, Docker and the session bus point
// at nothing, and every HTTP proxy variable at a closed loopback port. Run
// through isolated.sh it also has a network namespace with loopback only.
import { execFileSync } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  linkSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { openPage, processesOfHome } from '../scripts/fixtures/kestrova-page.mjs';
import { throwawayEnv } from '../scripts/fixtures/tool-env.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const CONTRACT = join(here, '../../web/src/core/commands/contract.ts');
const TEST_ADAPTER = join(here, '../fixtures/test_adapter.mjs');

// A call the program has not answered within this long is a finding.
export const REPLY_BOUND_MS = 60_000;
// How long the program may take to exit, and its processes to go, at the end.
const EXIT_BOUND_MS = 60_000;
const LEFTOVER_BOUND_MS = 15_000;
// Where every path of a sequence starts; replaced by the run's folder.
const ROOT = '\u27e8root\u27e9';

// ---- the contract --------------------------------------------------------

// The commands of the page's contract, as the command table printed it:
// [{name, run, raw, args: [{key, kind}]}].
export function readContract(file = CONTRACT) {
  const commands = [];
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (!line.includes(' run: ')) continue;
    const row = /^\s+(\w+): \{ run: '([^']+)'(, raw: true)?, args: \{(.*)\} \},$/.exec(line);
    // A new form of row would otherwise leave its commands unfuzzed.
    if (!row) throw new Error(`linha do contrato que o fuzzer não lê: ${line}`);
    const args = [...row[4].matchAll(/(\w+): '([^']+)'/g)].map(([, key, kind]) => ({ key, kind }));
    commands.push({ name: row[1], run: row[2], raw: Boolean(row[3]), args });
  }
  return commands;
}

// ---- random choices ------------------------------------------------------

export function rngOf(seed) {
  let state = seed >>> 0 || 1;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// ---- pools ---------------------------------------------------------------

const long = (text, bytes) => text.repeat(Math.ceil(bytes / text.length)).slice(0, bytes);

// A small pool, so that calls meet: a1 and a2 are configured agents, s1 a
// shell, the rest are never configured or hostile.
const INSTANCES = ['a1', 'a1', 'a2', 'a2', 's1', 'x9', '', ' ', '../a1', 'a1~bg~00000000', 'ação', long('i', 300)];
const WORKSPACES = ['w1', 'w1', 'w2', '', '  ', '../w1', long('w', 300)];
const PATHS = [
  `${ROOT}/work/plain`,
  `${ROOT}/work/plain`,
  `${ROOT}/work/repo`,
  `${ROOT}/work/repo`,
  `${ROOT}/work/docs`,
  `${ROOT}/work/plain/file.txt`,
  `${ROOT}/work/fifo`,
  `${ROOT}/work/missing`,
  `${ROOT}/work/missing/deeper/x.kestrova`,
  `${ROOT}/work/pasta com espaço`,
  `${ROOT}/work/ação`,
  `${ROOT}/work/plain/export.kestrova`,
  `${ROOT}/work/${long('p', 4000)}`,
  '',
  '   ',
  '.',
  '..',
  'relativa/../plain',
  `${ROOT}/work/plain\u0000nul`,
];
const FILES = ['file.txt', 'file.txt', 'fifo', '../plain/file.txt', 'missing.txt', '', '/etc/hostname', long('f', 300)];
// Turns of the test adapter: a plain echo, a slow turn, an adapter that
// exits or crashes, one that leaves a child behind.
const TASKS = [
  'olá',
  'tarefa',
  '{"actions":[{"pause":3000}]}',
  '{"actions":[{"pause":20000}]}',
  '{"actions":[{"exit":1}]}',
  '{"actions":[{"crash":true}]}',
  '{"actions":[{"spawnChild":true}]}',
  'KESTROVA_IMPLEMENTED\nFeito.',
  '',
  '   ',
  long('texto grande ', 70_000),
];
const TEXTS = ['', ' ', 'olá', 'texto "com aspas" e \\ barra', 'nul\u0000dentro', '🙂 emoji', long('ç', 5000), 'c1', 't1'];
// Typed into a shell: each is harmless, and none runs anything outside the
// folder of the run.
const TERMINAL_DATA = ['ls\r', 'echo fuzz\r', '\x03', 'abc', '\x1b[A', 'exit\r', 'sleep 30 &\r', '\x04', '', long('x', 20_000)];
const STARTUP = ['', 'echo início', 'sleep 1', 'exit 3', 'cat', 'seq 1 20000', long(' ', 40_000)];
const TERMINAL_TOOLS = ['shell', 'shell', 'shell', 'claude', 'codex', 'opencode', 'cursor', 'hermes', ''];
const AGENT_TOOLS = ['claude', 'claude', 'codex', 'cursor', 'opencode', 'shell', 'Claude'];
const SHELLS = ['bash', 'zsh', 'powershell', 'fish', ''];
const MODELS = ['', '', 'sonnet', 'gpt-5', long('m', 300), 'modelo\ncom quebra'];
const EFFORTS = ['', '', 'high', 'low', 'enorme'];
const COUNTS = [0, 1, 24, 80, 80, 250, 300, 65535, -1, 70_000, 1.5, '80', null];
const BOOLEANS = [true, false, true, false, 'true', 1, null];
const NUMBERS = [0, 10, 500, -5, 1e12, 0.5, '3', null];
// A closed loopback port: nothing answers there.
const DEAD_URL = 'http://127.0.0.1:9';
const URLS = [`${DEAD_URL}/`, 'https://127.0.0.1:9/x', 'file:///etc/passwd', 'javascript:alert(1)', '', 'not a url'];
const IDS = ['t1', 'c1', 'r1', 'p1', 'g1', '', long('k', 200)];
const HEX = ['0000000000000000000000000000000000000000', 'abc', '', 'HEAD', '--help'];
const TINY_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

// Commands weighed for what the search is after (locks, sessions,
// terminals, stores); what starts a browser or a login is kept rare.
const WEIGHTS = {
  terminal_create: 6,
  terminal_write: 5,
  terminal_close: 3,
  terminal_resize: 2,
  terminal_paste: 2,
  agent_configure: 3,
  agent_start: 5,
  agent_stop: 3,
  agent_send: 4,
  agent_interrupt: 2,
  agent_snapshot: 2,
  board_update: 3,
  board_get: 2,
  workspaces_save: 2,
  workspaces_load: 2,
  assistant_start: 1,
  browser_start: 0.1,
  account_login: 0.3,
  update_install: 0.3,
  update_check: 0.3,
  memory_install: 0.2,
  git_ai_plan: 0.3,
};

// ---- argument values -----------------------------------------------------

function makeValues(rng) {
  const pick = (list) => list[Math.floor(rng() * list.length)];
  const chance = (p) => rng() < p;
  let channels = 0;
  const some = (make, max = 3) => Array.from({ length: Math.floor(rng() * (max + 1)) }, make);
  // An id the program handed out earlier (a board column or card, a history
  // copy), chosen when the call goes out.
  const learned = (pool) => ({ $learned: pool, r: rng() });

  const hostile = () =>
    pick([null, 0, -1, '', [], {}, [null], { a: { b: { c: [] } } }, long('z', 100_000), nested(200), true]);

  const agent = (id) => ({
    id,
    workspaceId: pick(WORKSPACES.slice(0, 3)),
    name: pick(['Ana', 'Bia', '', 'Nome "estranho"']),
    tool: id === 's1' ? 'shell' : pick(AGENT_TOOLS),
    cwd: pick([`${ROOT}/work/plain`, `${ROOT}/work/repo`, `${ROOT}/work/missing`, '', `${ROOT}/work/plain/file.txt`]),
    role: pick(['Desenvolvedor', 'Revisor', 'Testador', 'Livre', 'Chefe']),
    model: pick(MODELS),
    effort: pick(EFFORTS),
    account: chance(0.2) ? `${ROOT}/home/contas/${pick(['a', 'b'])}` : '',
    accountPool: chance(0.2) ? [{ dir: `${ROOT}/home/contas/a`, name: 'A' }, { dir: `${ROOT}/home/contas/b`, name: 'B' }] : [],
    folders: chance(0.3) ? [{ id: 'f1', path: pick([`${ROOT}/work/docs`, `${ROOT}/work/missing`, `${ROOT}/work/fifo`]) }] : [],
    board: chance(0.3),
    boardRecord: chance(0.2),
    worktree: chance(0.15),
  });
  const graph = () => {
    const ids = ['a1', 'a2', 's1', 'x9'].filter(() => chance(0.7));
    const links = [];
    for (const source of ids)
      for (const target of ids)
        if (source !== target && chance(0.25))
          links.push({
            id: `l-${source}-${target}`,
            source,
            target,
            mode: pick(['manual', 'forward', 'review', 'audit']),
            enabled: chance(0.8),
            maxRounds: pick([1, 3, 9]),
          });
    return { agents: ids.map(agent), links, schedules: chance(0.2) ? [{ id: 'sch1', next: 1, enabled: true }] : [] };
  };
  const cardInput = () => ({ title: pick(['Tarefa', '', ' ', long('t', 250)]), priority: pick(['alta', 'media', 'baixa', 'urgente']) });
  const action = () =>
    pick([
      { type: 'createCard', column: learned('column'), card: cardInput() },
      { type: 'updateCard', card: learned('card'), patch: cardInput() },
      { type: 'deleteCard', card: learned('card') },
      { type: 'moveCard', card: learned('card'), column: learned('column'), index: pick([0, 1, 99]) },
      { type: 'comment', card: learned('card'), text: pick(TEXTS) },
      { type: 'addColumn', name: pick(['Nova', '', long('c', 70)]) },
      { type: 'renameColumn', column: learned('column'), name: pick(['Outra', '']) },
      { type: 'moveColumn', column: learned('column'), index: pick([0, 4, 99]) },
      { type: 'setFinal', column: learned('column') },
      { type: 'deleteColumn', column: learned('column'), destination: learned('column') },
      { type: 'nada' },
    ]);
  const board = () => ({
    columns: chance(0.9) ? [{ id: 'c-1', name: 'A fazer' }, { id: 'c-2', name: 'Feito', final: chance(0.5) }] : [],
    cards: some(() => ({ id: `k-${Math.floor(rng() * 5)}`, title: 'Importado', column: pick(['c-1', 'c-2', 'c-9']) })),
  });
  const workspaceList = () =>
    some(
      () => ({
        id: pick(WORKSPACES.slice(0, 3)),
        name: 'Projeto',
        instructions: '',
        nodes: some(() => ({
          id: pick(INSTANCES.slice(0, 6)),
          position: { x: 1, y: 2.5 },
          data: { name: 'N', role: 'Livre', instructions: '', cwd: pick(PATHS), tool: pick([...AGENT_TOOLS, 'hermes']) },
        })),
        edges: [],
      }),
      3,
    );
  const snapshot = () => (chance(0.8) ? { version: 1, global: '', theme: 'dark', workspaces: workspaceList() } : hostile());
  const records = {
    Graph: graph,
    Action: action,
    Board: board,
    'list of ImageAttachment': () =>
      some(() => ({ name: pick(['a.png', '../a.png', '']), mediaType: pick(['image/png', 'text/html']), data: pick([TINY_PNG, '@@', '']) }), 2),
    PermissionAnswers: () => ({ Pergunta: [pick(['sim', 'não'])] }),
    PrRequest: () => ({ title: pick(['PR', '']), body: '', draft: chance(0.5), base: pick(['', 'main']), branch: pick(['', 'x']) }),
    ProviderInput: () => ({ id: pick(IDS), name: pick(['Local', '']), baseUrl: pick([`${DEAD_URL}/v1`, 'ftp://x', '']), model: 'm' }),
    LogLink: () => ({
      id: pick(IDS),
      name: 'Log',
      source: pick(['command', 'file', 'outro']),
      path: pick(PATHS),
      command: pick(['echo ERROR fuzz', 'seq 1 100000', 'sleep 5', 'cat', '']),
      cwd: pick(PATHS),
      errors: pick(['', 'ERROR', '(']),
      notify: chance(0.5),
    }),
    DockerLink: () => ({ id: pick(IDS), name: 'D', cwd: pick(PATHS), compose: pick(['docker-compose.yml', '../x.yml', '']), image: pick(['', 'busybox']), write: chance(0.5) }),
    ApiLink: () => ({ id: pick(IDS), name: 'API', baseUrl: pick([DEAD_URL, 'file:///etc', '']), write: chance(0.5) }),
    ApiCall: () => ({ method: pick(['GET', 'POST', 'DELETE', 'BREW']), path: pick(['/x', '', '//evil.invalid/']), body: pick(['', '{}']) }),
    DatabaseLink: () => ({
      id: pick(IDS),
      engine: pick(['postgres', 'mysql', 'sqlite', 'redis', 'oracle']),
      alias: pick(['db', '', 'a b']),
      host: '127.0.0.1',
      port: 9,
      database: pick([`${ROOT}/work/plain/db.sqlite`, 'postgres', '']),
      user: 'u',
      password: pick(['', 'segredo']),
    }),
    BrowserTarget: () => ({ id: pick(['b1', '', '../b']), url: pick(['', 'about:blank', `${DEAD_URL}/`]) }),
    'list of CommitInput': () => some(() => ({ message: pick(['msg', '']), files: [pick(FILES)] }), 2),
    LlmSettings: () => ({ provider: pick(['openai', 'x']), model: 'm', baseUrl: pick([`${DEAD_URL}/v1`, '']), effort: pick(EFFORTS) }),
  };

  // By the key's meaning where it has one, else by its kind.
  const byKey = {
    id: () => pick(INSTANCES),
    workspace: () => pick(WORKSPACES),
    path: () => pick(PATHS),
    root: () => pick(PATHS),
    cwd: () => pick(PATHS),
    folder: () => pick(PATHS),
    dir: () => pick([`${ROOT}/home/contas/a`, `${ROOT}/home/contas/b`, '', `${ROOT}/work/fifo`]),
    paths: () => some(() => pick(PATHS)),
    file: () => pick(FILES),
    text: () => pick(TASKS),
    data: () => pick(TERMINAL_DATA),
    startupCommand: () => pick(STARTUP),
    tool: () => pick(TERMINAL_TOOLS),
    shell: () => pick(SHELLS),
    model: () => pick(MODELS),
    effort: () => pick(EFFORTS),
    url: () => pick(URLS),
    baseUrl: () => pick(URLS),
    taskId: () => pick(IDS),
    requestId: () => pick(IDS),
    sessionId: () => pick(IDS),
    chat: () => pick(IDS),
    account: () => pick([`${ROOT}/home/contas/a`, '']),
    fingerprint: () => pick(HEX),
    base: () => pick(HEX),
    head: () => pick(HEX),
    snapshot,
    workspaces: () => (chance(0.7) ? workspaceList() : hostile()),
    result: () => pick([null, { ok: true }, hostile()]),
  };
  const byKind = {
    text: () => pick(TEXTS),
    boolean: () => pick(BOOLEANS),
    count: () => pick(COUNTS),
    number: () => pick(NUMBERS),
    channel: () => (chance(0.95) ? `__CHANNEL__:${++channels}` : pick(['__CHANNEL__:x', 5, null])),
    'any JSON value': hostile,
    'list of texts': () => some(() => pick(TEXTS)),
  };

  // One argument: now and then left out, or of a wrong kind.
  const argument = ({ key, kind }) => {
    const optional = kind.startsWith('optional ');
    const base = optional ? kind.slice('optional '.length) : kind;
    if (optional && chance(0.3)) return undefined;
    if (chance(0.03)) return hostile();
    if (base === 'channel') return byKind.channel();
    if (records[base]) return records[base]();
    if (byKey[key]) return byKey[key]();
    if (byKind[base]) return byKind[base]();
    return hostile();
  };
  return { pick, chance, argument };
}

function nested(levels) {
  let value = [];
  for (let i = 1; i < levels; ++i) value = [value];
  return value;
}

// ---- sequences -----------------------------------------------------------

// One call as it will be sent: {cmd, args} or, for a raw-body command,
// {cmd, raw: {headers, bytes}}.
function callOf(command, values) {
  if (command.raw)
    return {
      cmd: command.name,
      raw: {
        headers: { 'x-session': encodeURIComponent(values.pick(INSTANCES)), 'x-name': encodeURIComponent(values.pick(['a.png', '../../a.png', ''])) },
        bytes: values.pick(['', 'conteúdo', long('b', 200_000)]),
      },
    };
  const args = {};
  for (const arg of command.args) {
    const value = values.argument(arg);
    if (value !== undefined) args[arg.key] = value;
  }
  return { cmd: command.name, args };
}

// Pairs that the search wants to meet often: each a list of steps.
function collisions(values, calls) {
  const id = values.pick(['a1', 'a2', 's1']);
  const terminal = () => calls('terminal_create', { id, tool: 'shell', cwd: `${ROOT}/work/plain` });
  return values.pick([
    // "Abrir sessão" on an instance whose terminal is open, then every terminal command.
    [[terminal()], [calls('agent_start', { id })], [calls('terminal_create', { id: 'a2' })], [calls('terminal_write', { id })], [calls('terminal_resize', { id })], [calls('terminal_close', { id })]],
    [[terminal(), calls('agent_start', { id })]],
    [[calls('agent_start', { id })], [calls('agent_configure', { graph: { agents: [], links: [] } })], [calls('agent_send', { id })]],
    [[calls('terminal_close', { id }), calls('terminal_write', { id }), terminal()]],
    [[calls('agent_start', { id }), calls('agent_stop', { id }), calls('agent_interrupt', { id })]],
    [[calls('board_update', { workspace: 'w1' }), calls('board_update', { workspace: 'w1' }), calls('board_remove', { workspace: 'w1' })]],
  ]);
}

// The steps of one seed: each step's calls go out together (a burst when
// there are several) and are all answered before the next step.
export function generate(seed, count, contract = readContract()) {
  const rng = rngOf(seed);
  const values = makeValues(rng);
  const byName = new Map(contract.map((c) => [c.name, c]));
  const weighted = contract.map((c) => [c, WEIGHTS[c.name] ?? 1]);
  const total = weighted.reduce((sum, [, w]) => sum + w, 0);
  const draw = () => {
    let left = rng() * total;
    for (const [command, weight] of weighted) if ((left -= weight) < 0) return command;
    return weighted[weighted.length - 1][0];
  };
  // A drawn call with some arguments fixed.
  const calls = (name, fixed = {}) => {
    const command = byName.get(name);
    if (!command) return callOf(draw(), values);
    const call = callOf(command, values);
    if (call.args) Object.assign(call.args, fixed);
    return call;
  };
  const steps = [];
  let made = 0;
  while (made < count) {
    let step;
    if (values.chance(0.04)) {
      for (const calls_ of collisions(values, calls)) {
        steps.push(calls_);
        made += calls_.length;
      }
      continue;
    }
    if (values.chance(0.12)) step = Array.from({ length: 2 + Math.floor(rng() * 5) }, () => callOf(draw(), values));
    else step = [callOf(draw(), values)];
    steps.push(step);
    made += step.length;
  }
  return steps;
}

// ---- running -------------------------------------------------------------

// The program with the test adapter as every tool's adapter (its scripts
// folder is found beside it), shared by the runs of one process.
export function programFolder(program, folder) {
  const bin = join(folder, 'bin');
  mkdirSync(join(bin, 'scripts'), { recursive: true });
  for (const name of ['kestrova', 'kestrova-pdf-text', 'kestrova-reaper']) {
    const from = join(dirname(program), name);
    if (!existsSync(from)) continue;
    try {
      linkSync(from, join(bin, name));
    } catch {
      copyFileSync(from, join(bin, name));
      chmodSync(join(bin, name), 0o755);
    }
  }
  for (const tool of ['claude', 'codex', 'cursor', 'opencode'])
    symlinkSync(TEST_ADAPTER, join(bin, 'scripts', `${tool}-adapter.mjs`));
  // Programs that would open something on the user's desktop.
  const tools = join(folder, 'tools');
  mkdirSync(tools);
  for (const name of ['xdg-open', 'code', 'codium', 'cursor', 'idea', 'subl']) {
    writeFileSync(join(tools, name), '#!/bin/sh\nprintf "%s\\n" "$*" >> "$HOME/.opened"\n');
    chmodSync(join(tools, name), 0o755);
  }
  return { program: join(bin, 'kestrova'), tools };
}

// A fresh home for one run: its folders, and the environment of the program.
function sandbox(shared) {
  const root = mkdtempSync(join(tmpdir(), 'kestrova-fuzz-'));
  const dirs = ['home', 'home/contas', 'data', 'run', 'work/plain', 'work/docs', 'work/pasta com espaço', 'work/ação', 'work/cwd'];
  for (const dir of dirs) mkdirSync(join(root, dir), { recursive: true });
  writeFileSync(join(root, 'work/plain/file.txt'), 'linha\n');
  execFileSync('mkfifo', [join(root, 'work/fifo')]);
  const repo = join(root, 'work/repo');
  const git = (...args) => execFileSync('git', ['-C', repo, ...args], { env: { HOME: join(root, 'home'), PATH: process.env.PATH } });
  mkdirSync(repo);
  git('init', '-q', '-b', 'main');
  writeFileSync(join(repo, 'file.txt'), 'um\n');
  git('add', '.');
  git('-c', 'user.name=Fuzz', '-c', 'user.email=fuzz@example.invalid', 'commit', '-q', '-m', 'início');
  writeFileSync(join(repo, 'file.txt'), 'dois\n');
  const home = join(root, 'home');
  const proxy = DEAD_URL;
  const env = {
    ...throwawayEnv(root, home),
    PATH: `${shared.tools}:/usr/local/bin:/usr/bin:/bin`,
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, 'no-bus')}`,
    DOCKER_HOST: `unix://${join(root, 'no-docker.sock')}`,
    DOCKER_CONFIG: join(home, '.docker'),
    GH_CONFIG_DIR: join(home, '.config/gh'),
    GIT_CONFIG_NOSYSTEM: '1',
    http_proxy: proxy,
    https_proxy: proxy,
    HTTP_PROXY: proxy,
    HTTPS_PROXY: proxy,
    ALL_PROXY: proxy,
    NO_PROXY: '',
    KESTROVA_TEST_ADAPTER_PLAN: '{}',
  };
  return { root, home, env, cwd: join(root, 'work/cwd') };
}

// The call with the run's folder in its paths and learned ids in place.
function resolve(value, root, learned) {
  if (typeof value === 'string') return value.split(ROOT).join(root);
  if (Array.isArray(value)) return value.map((v) => resolve(v, root, learned));
  if (value && typeof value === 'object') {
    if ('$learned' in value) {
      const pool = [...(learned[value.$learned] ?? [])];
      return pool.length ? pool[Math.floor(value.r * pool.length)] : `${value.$learned}-desconhecido`;
    }
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, resolve(v, root, learned)]));
  }
  return value;
}

// Ids the program handed out, for later calls to name.
function learn(learned, value) {
  const add = (pool, id) => {
    if (typeof id !== 'string') return;
    (learned[pool] ??= new Set()).add(id);
  };
  if (value && typeof value === 'object' && Array.isArray(value.columns)) {
    for (const column of value.columns) add('column', column?.id);
    for (const card of value.cards ?? []) add('card', card?.id);
  }
}

function describe(call) {
  const text = JSON.stringify(call.raw ? { cmd: call.cmd, raw: { headers: call.raw.headers, bytes: call.raw.bytes.length } } : call);
  return text.length > 400 ? `${text.slice(0, 400)}…` : text;
}

async function sendOne(page, call, root, learned) {
  if (!page.isOpen()) return { kind: 'conexão perdida', detail: `antes de ${call.cmd}` };
  const resolved = resolve(call, root, learned);
  const reply = resolved.raw
    ? page.callRaw(resolved.cmd, resolved.raw.headers, resolved.raw.bytes)
    : page.call(resolved.cmd, resolved.args);
  let timer;
  const timeout = new Promise((done) => (timer = setTimeout(() => done({ unanswered: true }), REPLY_BOUND_MS)));
  const outcome = await Promise.race([
    reply.then(
      (value) => ({ value }),
      (error) => ({ error: String(error?.message ?? error) }),
    ),
    timeout,
  ]);
  clearTimeout(timer);
  if (outcome.unanswered) return { kind: 'sem resposta', detail: `${call.cmd} sem resposta em ${REPLY_BOUND_MS / 1000} s` };
  if (outcome.error?.includes('poisoned lock')) return { kind: 'lock envenenado', detail: `${call.cmd}: ${outcome.error}` };
  if (outcome.error?.startsWith('a conexão com o kestrova caiu')) return { kind: 'conexão perdida', detail: `em ${call.cmd}: ${outcome.error}` };
  if ('value' in outcome) learn(learned, outcome.value);
  return null;
}

async function within(promise, ms) {
  let timer;
  const late = new Promise((done) => (timer = setTimeout(() => done('late'), ms)));
  const result = await Promise.race([promise.then(() => 'done'), late]);
  clearTimeout(timer);
  return result === 'done';
}

// Runs the steps on a fresh program; the first finding, with the index of
// the step that showed it (steps.length for the end checks), or null.
export async function runSteps(steps, shared) {
  const box = sandbox(shared);
  let page;
  try {
    page = await openPage(box.env, { program: shared.program, cwd: box.cwd });
    const learned = {};
    for (let i = 0; i < steps.length; ++i) {
      const outcomes = await Promise.all(steps[i].map((call) => sendOne(page, call, box.root, learned)));
      const finding = outcomes.find(Boolean);
      if (finding) return { ...finding, step: i };
    }
    const end = steps.length;
    if (!(await within(page.stop(), EXIT_BOUND_MS)))
      return { kind: 'saída travada', detail: `o programa não saiu em ${EXIT_BOUND_MS / 1000} s após SIGTERM`, step: end };
    const deadline = Date.now() + LEFTOVER_BOUND_MS;
    let left = processesOfHome(box.home);
    while (left.length && Date.now() < deadline) {
      await new Promise((done) => setTimeout(done, 100));
      left = processesOfHome(box.home);
    }
    if (left.length) {
      const lines = left.map((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').join(' ').trim();
        } catch {
          return pid;
        }
      });
      return { kind: 'processos deixados', detail: lines.join(' | '), step: end };
    }
    return null;
  } finally {
    if (page && page.pid) {
      try {
        process.kill(page.pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    for (const pid of processesOfHome(box.home)) {
      try {
        process.kill(Number(pid), 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    rmSync(box.root, { recursive: true, force: true, maxRetries: 3 });
  }
}

// Delta debugging over steps: the shortest sequence found that still shows
// a finding of the same kind, within the budget of runs and time.
export async function shrink(steps, finding, shared, { runs = 40, ms = 5 * 60_000 } = {}) {
  const deadline = Date.now() + ms;
  let current = steps.slice(0, Math.min(finding.step + 1, steps.length));
  let shown = finding;
  let chunks = 2;
  let left = runs;
  while (current.length > 1 && left > 0 && Date.now() < deadline) {
    const size = Math.ceil(current.length / chunks);
    let reduced = false;
    for (let start = 0; start < current.length && left > 0 && Date.now() < deadline; start += size) {
      const candidate = [...current.slice(0, start), ...current.slice(start + size)];
      if (!candidate.length) continue;
      --left;
      const again = await runSteps(candidate, shared);
      if (again && again.kind === finding.kind) {
        current = candidate.slice(0, Math.min(again.step + 1, candidate.length));
        shown = again;
        chunks = Math.max(chunks - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      if (size === 1) break;
      chunks = Math.min(chunks * 2, current.length);
    }
  }
  // Then single calls out of the bursts that are left.
  for (let s = 0; s < current.length; ++s)
    for (let c = current[s].length - 1; c >= 0 && current[s].length > 1 && left > 0 && Date.now() < deadline; --c) {
      const candidate = current.map((step, i) => (i === s ? step.filter((_, j) => j !== c) : step));
      --left;
      const again = await runSteps(candidate, shared);
      if (again && again.kind === finding.kind) {
        current = candidate;
        shown = again;
      }
    }
  return { steps: current, finding: shown };
}

// One seed: generates, runs and, on a finding, shrinks it and throws an
// Error that names the finding and the sequence that shows it.
export async function fuzzSeed(seed, { calls = 1000, shared, shrinkBudget } = {}) {
  const steps = generate(seed, calls);
  const finding = await runSteps(steps, shared);
  if (!finding) return steps.reduce((sum, step) => sum + step.length, 0);
  const small = await shrink(steps, finding, shared, shrinkBudget);
  const lines = small.steps.map((step, i) => `  ${i + 1}. ${step.map(describe).join('\n     + ')}`);
  throw new Error(
    `semente ${seed}: ${small.finding.kind}: ${small.finding.detail}\n` +
      `sequência mínima encontrada (${small.steps.length} passos; "+" marca chamadas enviadas juntas):\n${lines.join('\n')}`,
  );
}

// The shared program folder of one process; remove() at the end.
export function sharedProgram(program = process.env.KESTROVA_BIN) {
  if (!program) throw new Error('KESTROVA_BIN deve apontar para o programa kestrova.');
  const folder = mkdtempSync(join(tmpdir(), 'kestrova-fuzz-bin-'));
  return { ...programFolder(program, folder), remove: () => rmSync(folder, { recursive: true, force: true }) };
}

async function main(argv) {
  const option = (name, fallback) => {
    const at = argv.indexOf(name);
    return at >= 0 ? argv[at + 1] : fallback;
  };
  const [first, last = first] = option('--seeds', '1-20').split('-').map(Number);
  const calls = Number(option('--calls', '4000'));
  const shared = sharedProgram();
  let failed = 0;
  try {
    for (let seed = first; seed <= last; ++seed) {
      const started = Date.now();
      try {
        const made = await fuzzSeed(seed, { calls, shared, shrinkBudget: { runs: 80, ms: 20 * 60_000 } });
        console.log(`semente ${seed}: ${made} chamadas sem achados (${Math.round((Date.now() - started) / 1000)} s)`);
      } catch (error) {
        ++failed;
        console.log(error.message);
      }
    }
  } finally {
    shared.remove();
  }
  if (!process.env.KESTROVA_FUZZ_NETNS) console.log('aviso: rodou sem namespace de rede próprio (use tests/fuzz/isolated.sh)');
  process.exitCode = failed ? 1 : 0;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) await main(process.argv.slice(2));
