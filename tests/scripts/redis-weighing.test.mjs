// How a consultant's Redis reads are weighed by the shapes of key and server
// that decide them: each row is a line through scripts/redis-db.mjs with a
// consultant's settings against a real redis-server on loopback, with
// whether it answers and what it says (and must never say) in either stream.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { readPlan } from '../../scripts/lib/redis-bounds.mjs';
import { RedisServer } from './fixtures/database-servers.mjs';

const SCRIPT = new URL('../../scripts/redis-db.mjs', import.meta.url).pathname;

// 100 MB of other data in pieces of 1 MB, and the ordinary keys read.
const ORDINARY =
  "for i = 1, 100 do redis.call('SETRANGE', 'outro:' .. i, 999999, 'o') end " +
  "for i = 1, 2000 do redis.call('RPUSH', 'jobs', string.rep('j', 45) .. string.format('%010d', i)) end " +
  "for i = 1, 1000 do redis.call('XADD', 'events', i .. '-1', 'type', 'order.created', 'user', 'user-' .. i) end " +
  "for i = 1, 100 do redis.call('SET', 'user:' .. i, 'v') end " +
  "for i = 1, 20000 do redis.call('RPUSH', 'longa', 'e' .. i) end " +
  "for i = 1, 12000 do redis.call('XADD', 'fluxo', i .. '-1', 'f', 'v') end " +
  "redis.call('RPUSH', 'gorda', string.rep('g', 600000), string.rep('g', 600000))";

const SCENARIOS = [
  {
    name: 'on a server of 100 MB in small pieces, without list compression, the ordinary reads answer',
    load: ORDINARY,
    rows: [
      { words: ['XRANGE', 'events', '-', '+'], ok: true, says: '1000-1\ntype\norder.created\nuser\nuser-1000\n' },
      { words: ['XINFO', 'STREAM', 'events'], ok: true, says: 'groups\n0\n' },
      { words: ['LRANGE', 'jobs', '0', '9'], ok: true, says: `${'j'.repeat(45)}0000000010\n` },
      { words: ['LINDEX', 'jobs', '0'], ok: true, says: `${'j'.repeat(45)}0000000001\n` },
      { words: ['LPOS', 'jobs', 'x', 'MAXLEN', '100'], ok: true, says: '\n' },
      { words: ['SCAN', '0', 'MATCH', 'user:*', 'COUNT', '100'], ok: true, says: 'user:' },
      { words: ['RANDOMKEY'], ok: true, says: ':' },
      { words: ['MEMORY', 'USAGE', 'events'], ok: true, says: '\n' },
      // Too long to bring whole: the first page, and what was left out.
      {
        words: ['LRANGE', 'longa', '0', '-1'],
        ok: true,
        says: 'e1000\nredis-db: LRANGE leria 20000 elementos da chave longa de uma vez',
        also: 'acima vão só os 1000 primeiros elementos (LRANGE longa 0 999), e o resto ficou de fora; siga com ' +
          'LRANGE longa 1000 -1',
      },
      {
        words: ['XRANGE', 'fluxo', '-', '+'],
        ok: true,
        says: '1000-1\nf\nv\nredis-db: XRANGE leria da chave fluxo mais que os 10000 elementos',
        also: 'acima vão só as primeiras 1000 entradas (XRANGE fluxo - + COUNT 1000)',
      },
      // Even a page of it is too many bytes; nothing says it is compressed.
      { words: ['LRANGE', 'gorda', '0', '-1'], ok: false, says: 'mais que os 1048576 bytes', never: '90 vezes' },
      { words: ['LINDEX', 'gorda', '1'], ok: true, says: 'ggg' },
    ],
  },
  {
    name: 'a list made while the server compresses lists is weighed as compressed, saying so',
    settings: { 'list-compress-depth': '1' },
    load: `${ORDINARY} for i = 1, 20000 do redis.call('RPUSH', 'comprimida', string.format('%054d', i * 7919)) end`,
    rows: [
      { words: ['LRANGE', 'comprimida', '0', '9'], ok: false, says: 'o list-compress-depth deste servidor é 1' },
      // Its memory, 90 times over, is within what one copy may take.
      { words: ['LRANGE', 'jobs', '0', '9'], ok: true, says: '0000000010\n' },
      { words: ['XRANGE', 'events', '-', '+', 'COUNT', '1'], ok: true, says: 'user-1\n' },
    ],
  },
  {
    name: 'a card whose user may read neither the settings nor the allocator weighs by the rest, saying what it missed',
    user: ['+@read', '+@connection', '+eval_ro', '+memory|stats', '+memory|usage', '+info'],
    load: `${ORDINARY} for i = 1, 20000 do redis.call('RPUSH', 'comprimida', string.format('%054d', i * 7919)) end`,
    rows: [
      { words: ['LINDEX', 'comprimida', '0'], ok: false, says: 'não pode ler o list-compress-depth do servidor' },
      { words: ['RANDOMKEY'], ok: false, says: 'a um usuário com a permissão +memory|malloc-stats' },
      { words: ['XINFO', 'STREAM', 'events'], ok: true, says: 'groups\n0\n' },
    ],
  },
  {
    name: 'a huge member leaves no name bounded: the reads it could hide in are refused, naming it',
    load: `${ORDINARY} redis.call('HSET', 'enorme', 'campo', string.rep('x', 9000000))`,
    rows: [
      { words: ['RANDOMKEY'], ok: false, says: 'o maior bloco de memória vivo do servidor tem ' },
      { words: ['SCAN', '0', 'MATCH', 'user:*', 'COUNT', '100'], ok: false, says: '(MEMORY MALLOC-STATS)' },
      { words: ['HKEYS', 'enorme'], ok: false, says: 'HKEYS leria campos da chave enorme, que ocupa ' },
      { words: ['HGET', 'enorme', 'campo'], ok: false, says: 'HGET leria 9000000 bytes da chave enorme' },
      { words: ['LRANGE', 'jobs', '0', '9'], ok: true, says: '0000000010\n' },
    ],
  },
  {
    name: "a stream's groups are counted by XINFO STREAM once its entries are bounded, never walked",
    load:
      "for i = 1, 1000 do redis.call('XADD', 'muitos', i .. '-1', 'campo', 'valor') end " +
      "for i = 0, 10000 do redis.call('XGROUP', 'CREATE', 'muitos', 'g' .. i, '0') end",
    rows: [
      { words: ['XINFO', 'STREAM', 'muitos'], ok: true, says: 'groups\n10001\n' },
      { words: ['XRANGE', 'muitos', '-', '+', 'COUNT', '2'], ok: true, says: '2-1\ncampo\nvalor\n' },
      {
        words: ['XINFO', 'GROUPS', 'muitos'],
        ok: false,
        says: 'XINFO GROUPS leria 10001 elementos da chave muitos',
        never: 'campos e valores',
      },
    ],
  },
  {
    name: 'where nothing bounds the groups MEMORY USAGE would walk, a stream is refused for them',
    load:
      "redis.call('SETRANGE', 'grande', 169999999, 'x') " +
      "redis.call('XADD', 'sg', '1-1', 'campo', 'valor') redis.call('XGROUP', 'CREATE', 'sg', 'g1', '0')",
    rows: [
      {
        words: ['XRANGE', 'sg', '-', '+', 'COUNT', '1'],
        ok: false,
        says: 'percorrendo-os ou copiando a primeira e a última entrada, que nada aqui limita',
        never: 'campos e valores',
      },
      { words: ['MEMORY', 'USAGE', 'sg'], ok: false, says: 'MEMORY USAGE não rodou: MEMORY USAGE percorre' },
      { words: ['XLEN', 'sg'], ok: true, says: '1\n' },
    ],
  },
  {
    name: 'from 7.0.10 on, the server matches a pattern of several * in linear time',
    load: "for i = 1, 100 do redis.call('SET', 'user:' .. i, 'v') end",
    rows: [{ words: ['SCAN', '0', 'MATCH', '*u*1', 'COUNT', '100'], ok: true, says: 'user:1\n' }],
  },
  {
    name: 'a card whose user may not read the version has several * priced as before 7.0.10',
    user: ['+@read', '+@connection', '+eval_ro', '+memory'],
    load: "for i = 1, 100 do redis.call('SET', 'user:' .. i, 'v') end",
    rows: [
      {
        words: ['SCAN', '0', 'MATCH', '*u*1', 'COUNT', '100'],
        ok: false,
        says: 'cuja versão o usuário deste card não pode ler (INFO server), talvez anterior a 7.0.10',
      },
      { words: ['SCAN', '0', 'MATCH', '*1', 'COUNT', '100'], ok: true, says: 'user:1\n' },
    ],
  },
];

/** @param {RedisServer} server @param {string[]} words */
function admin(server, ...words) {
  const ran = server.admin(...words);
  assert.ok(ran.ok, ran.out);
  return ran.out;
}

test('a consultant’s Redis reads are weighed by the key’s and the server’s own figures', async (t) => {
  const server = new RedisServer();
  const down = await server.start();
  t.after(() => server.stop('SIGTERM'));
  if (down) {
    t.skip(`o Redis não subiu: ${down}`);
    return;
  }
  const folder = mkdtempSync(join(tmpdir(), 'kestrova-redis-weighing-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  admin(server, 'CONFIG', 'SET', 'lua-time-limit', '0');
  for (const scenario of SCENARIOS) {
    await t.test(scenario.name, () => {
      admin(server, 'FLUSHALL');
      const settings = { 'list-compress-depth': '0', ...scenario.settings };
      for (const [name, value] of Object.entries(settings)) admin(server, 'CONFIG', 'SET', name, value);
      admin(server, 'EVAL', `${scenario.load} return 1`, '0');
      // What the loading script left in the server's Lua is no data.
      admin(server, 'SCRIPT', 'FLUSH');
      const card = { host: '127.0.0.1', port: server.port, db: '0', write: false, limitSeconds: 60 };
      card.password = RedisServer.PASSWORD;
      if (scenario.user) {
        admin(server, 'ACL', 'SETUSER', 'consulta', 'reset', 'on', '>senha-consulta', '~*', ...scenario.user);
        Object.assign(card, { user: 'consulta', password: 'senha-consulta' });
      }
      const file = join(folder, 'consultor.json');
      writeFileSync(file, JSON.stringify(card));
      for (const row of scenario.rows) {
        const ran = spawnSync('node', [SCRIPT, file, ...row.words], { encoding: 'utf8', maxBuffer: 1 << 26 });
        const out = `${ran.stdout}${ran.stderr}`;
        const line = `${row.words.join(' ').slice(0, 80)}: ${out.slice(-600)}`;
        assert.equal(ran.status === 0, row.ok, line);
        for (const part of [row.says, row.also].filter(Boolean))
          assert.ok(out.includes(part), `${line}\n(sem: ${part})`);
        if (row.never) assert.ok(!out.includes(row.never), line);
      }
    });
  }
});

// How many times the server's matcher goes over a name for a pattern: once
// for each run of * before the end, escaped and bracketed ones not counted.
test('a MATCH pattern is priced by the runs of * the server reads before its end', () => {
  const rows = [
    ['user:*', 0],
    ['*', 0],
    ['a?b[cd]', 0],
    ['*user', 1],
    ['**a***', 1],
    ['*a*a*a*b', 4],
    ['\\*a*', 0],
    ['[*]a*b', 1],
    ['[a\\]*]*b', 1],
  ];
  for (const [pattern, stars] of rows) {
    const plan = readPlan(['SCAN', '0', 'MATCH', pattern]);
    assert.equal(plan.weigh[0].match.stars, stars, pattern);
  }
});
