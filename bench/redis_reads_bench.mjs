// What a consultant's Redis lines cost the server: each line of a scenario
// runs through scripts/redis-db.mjs with a consultant's settings against a
// throwaway redis-server on loopback, while another client sends PING every
// 5 ms. For each line it prints the server's CPU time, the longest wait of
// another client's PING, the growth of the server's peak resident memory and
// the start of the answer.
//
// Run by hand after a build:
//   node bench/redis_reads_bench.mjs [scenario ...] [--groups N] [--scripts DIR]
// Scenarios: match, groups, walk, words, ordinary, one-piece, members (all when none is named).
// --groups sets the consumer groups of the stream of "groups" (10,000,000
// takes the server about 2.5 GB and a few minutes to make); --scripts runs
// another copy of the scripts folder, to compare with an earlier one.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at < 0 ? fallback : args.splice(at, 2)[1];
};
const GROUPS = Number(option('--groups', '1000000'));
const SCRIPTS = resolve(option('--scripts', new URL('../scripts', import.meta.url).pathname));
const a = (count) => 'a'.repeat(count);

// Each scenario: what the server holds (a Lua script run once) and the lines.
const SCENARIOS = {
  match: {
    load:
      "local name = string.rep('a', 1000000) redis.call('SET', name, 'v') " +
      "redis.call('HSET', 'h', name, 'v', 'campo', 'valor') " +
      "for i = 1, 1000 do redis.call('SET', 'user:' .. i, 'v') end",
    lines: [
      ['SCAN', '0', 'MATCH', `*${a(6000)}b`, 'COUNT', '1000'],
      ['HSCAN', 'h', '0', 'MATCH', `*${a(6000)}b`, 'COUNT', '1000'],
      // The longest pattern of that form the hash lets through.
      ['HSCAN', 'h', '0', 'MATCH', `*${a(44)}b`, 'COUNT', '1000'],
      ['HSCAN', 'h', '0', 'MATCH', `*${a(50)}b`, 'COUNT', '1000'],
      ['SCAN', '0', 'MATCH', `${a(100000)}*`, 'COUNT', '1000'],
      ['SCAN', '0', 'MATCH', '*user*', 'COUNT', '1000'],
    ],
  },
  groups: {
    load:
      "redis.call('XADD', 'sg', '1-1', 'f', 'v') " +
      `for i = 1, ${GROUPS} do redis.call('XGROUP', 'CREATE', 'sg', 'g' .. i, '0') end`,
    lines: [
      ['XRANGE', 'sg', '-', '+', 'COUNT', '1'],
      ['MEMORY', 'USAGE', 'sg', 'SAMPLES', '1'],
      ['XINFO', 'GROUPS', 'sg'],
      ['XINFO', 'STREAM', 'sg'],
      ['XLEN', 'sg'],
    ],
  },
  // As many groups of 3-byte names (the most walked for their memory) as the
  // server's data lets MEMORY USAGE walk.
  walk: {
    load:
      "redis.call('XADD', 'sw', '1-1', 'f', 'v') " +
      "for i = 1, 1000000 do redis.call('XGROUP', 'CREATE', 'sw', struct.pack('>I3', i), '0') end",
    lines: [
      ['MEMORY', 'USAGE', 'sw', 'SAMPLES', '1'],
      ['XRANGE', 'sw', '-', '+', 'COUNT', '1'],
    ],
  },
  words: {
    load: "redis.call('ZADD', 'zl', 0, 'a')",
    lines: [
      ['ZRANGEBYLEX', 'zl', '-', `[${a(70000)}`],
      ['ZRANGEBYLEX', 'zl', '-', `[${a(60000)}`],
    ],
  },
  // Ordinary keys beside 100 MB of other data, in pieces of 1 MB.
  ordinary: {
    load:
      "for i = 1, 100 do redis.call('SETRANGE', 'outro:' .. i, 999999, 'o') end " +
      "for i = 1, 2000 do redis.call('RPUSH', 'jobs', string.rep('j', 45) .. string.format('%010d', i)) end " +
      "for i = 1, 1000 do redis.call('XADD', 'events', '*', 'type', 'order.created', 'user', 'user-' .. i, " +
      "'page', '/checkout/step-2', 'ts', tostring(1700000000 + i), 'agent', 'Mozilla/5.0 (X11; Linux x86_64)') end " +
      "for i = 1, 1000 do redis.call('SET', 'user:' .. i, 'v') end",
    lines: [
      ['XRANGE', 'events', '-', '+', 'COUNT', '10'],
      ['XINFO', 'STREAM', 'events'],
      ['LRANGE', 'jobs', '0', '9'],
      ['LINDEX', 'jobs', '0'],
      ['SCAN', '0', 'MATCH', 'user:*', 'COUNT', '100'],
      ['RANDOMKEY'],
      ['LRANGE', 'jobs', '0', '-1'],
      ['XRANGE', 'events', '-', '+'],
    ],
  },
  // The same keys beside 100 MB in one piece, which could as well be a key's
  // name: what no figure bounds then.
  'one-piece': {
    load:
      "redis.call('SETRANGE', 'grande', 99999999, 'x') " +
      "for i = 1, 2000 do redis.call('RPUSH', 'jobs', string.rep('j', 45) .. string.format('%010d', i)) end " +
      "for i = 1, 1000 do redis.call('XADD', 'events', '*', 'type', 'order.created', 'user', 'user-' .. i) end " +
      "for i = 1, 1000 do redis.call('SET', 'user:' .. i, 'v') end",
    lines: [
      ['XRANGE', 'events', '-', '+', 'COUNT', '10'],
      ['XINFO', 'STREAM', 'events'],
      ['LRANGE', 'jobs', '0', '9'],
      ['SCAN', '0', 'MATCH', 'user:*', 'COUNT', '100'],
      ['RANDOMKEY'],
    ],
  },
  // Members of 50 MB: a hash field, a set member and a list element.
  members: {
    load:
      "redis.call('HSET', 'h', string.rep('f', 50000000), 'v') " +
      "redis.call('SADD', 's', string.rep('m', 50000000)) " +
      "redis.call('RPUSH', 'l', string.rep('e', 50000000))",
    lines: [
      ['HKEYS', 'h'],
      ['HSCAN', 'h', '0'],
      ['SMEMBERS', 's'],
      ['SRANDMEMBER', 's'],
      ['LINDEX', 'l', '0'],
      ['RANDOMKEY'],
    ],
  },
};

function freePort() {
  return new Promise((done) => {
    const server = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

const folder = mkdtempSync(join(tmpdir(), 'redis-bench-'));
const port = await freePort();
const cli = (...words) => execFileSync('redis-cli', ['-p', String(port), ...words], { maxBuffer: 1 << 30 }).toString();
execFileSync('redis-server', [
  ...['--port', String(port), '--bind', '127.0.0.1', '--save', '', '--appendonly', 'no', '--dir', folder],
  ...['--daemonize', 'yes', '--pidfile', join(folder, 'pid'), '--logfile', join(folder, 'log')],
]);
for (let i = 0; i < 100 && !cli('PING').startsWith('PONG'); i++) await new Promise((r) => setTimeout(r, 50));
const pid = Number(/process_id:(\d+)/.exec(cli('INFO', 'server'))[1]);
const settings = join(folder, 'consultant.json');
writeFileSync(
  settings,
  JSON.stringify({ cli: 'redis-cli', db: '0', host: '127.0.0.1', port, password: '', write: false, limitSeconds: 60 }),
);

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK']));
const cpuMs = () => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
};
const peakKib = () => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// Another client's PINGs, one every 5 ms, until `end` gives the longest wait.
function pings() {
  const socket = net.connect(port, '127.0.0.1');
  let longest = 0;
  let sent = 0;
  let going = true;
  const ping = () => {
    sent = performance.now();
    socket.write('PING\r\n');
  };
  socket.on('connect', ping);
  socket.on('data', () => {
    longest = Math.max(longest, performance.now() - sent);
    if (going) setTimeout(ping, 5);
  });
  return async () => {
    going = false;
    await new Promise((r) => setTimeout(r, 20));
    // A PING still unanswered waits as long as the line ran on.
    socket.destroy();
    return longest;
  };
}

async function measure(words) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const [peak, cpu] = [peakKib(), cpuMs()];
  const end = pings();
  await new Promise((r) => setTimeout(r, 20));
  const child = spawn('node', [join(SCRIPTS, 'redis-db.mjs'), settings, ...words]);
  let answer = '';
  child.stdout.on('data', (data) => (answer += data));
  child.stderr.on('data', (data) => (answer += data));
  await new Promise((r) => child.on('close', r));
  const longest = await end();
  const shown = words.map((word) => (word.length > 40 ? `<${word.length} B: ${word.slice(0, 8)}…>` : word));
  const start = answer.slice(0, 100).replace(/\n/g, '⏎').replace(/\|/g, '/');
  console.log(
    `| ${shown.join(' ')} | ${(cpuMs() - cpu).toFixed(0)} ms | ${longest.toFixed(0)} ms | ` +
      `${((peakKib() - peak) / 1024).toFixed(1)} MiB | ${start} |`,
  );
}

try {
  console.log('| line | server CPU | longest PING | peak RSS growth | answer |\n|---|---|---|---|---|');
  for (const name of args.length ? args : Object.keys(SCENARIOS)) {
    cli('FLUSHALL');
    cli('CONFIG', 'SET', 'lua-time-limit', '0');
    cli('EVAL', `${SCENARIOS[name].load} return 1`, '0');
    // What the loading script left in the server's Lua is no data.
    cli('SCRIPT', 'FLUSH');
    const dataset = /dataset\.bytes\n(\d+)/.exec(cli('MEMORY', 'STATS'))[1];
    console.log(`| **${name}**: server data ${(dataset / 1048576).toFixed(1)} MiB | | | | |`);
    for (const words of SCENARIOS[name].lines) await measure(words);
  }
} finally {
  cli('SHUTDOWN', 'NOSAVE');
  rmSync(folder, { recursive: true, force: true });
}
