// The bounds of a consulting sub-agent's Redis reads. The server runs a
// command to its end whatever happens to the client that sent it (and
// redis-cli takes a whole reply into memory before anything could cut it),
// so every read that brings elements or values runs inside the program's own
// read-only script (redis-read.lua), which weighs it first in the same step
// of the server and runs it only within the limits; past them the refusal
// names the step to read in. What these plans weigh is read from the words
// by the shared grammar (redis-grammar.mjs).
import { readFileSync } from 'node:fs';

import { arg, argWords, hasOption, lastOption, parseRead, syntax, upper } from './redis-grammar.mjs';

// The most elements (keys, fields, members, entries) one read may bring.
const ELEMENT_LIMIT = 10000;
// The most bytes of keys, fields and values one read may bring or go through.
const BYTE_LIMIT = 1048576;
// The most the server's memory may grow by as the script copies an element
// whose size Redis does not keep: the copy is made twice (the command's reply,
// then the script's string), so one element may have half of it by an exact
// total of its key. The copy holds every other client (16 MiB took a busy
// server 0.16 to 0.27 s, 64 MiB 0.93 s).
const COPY_LIMIT = 16777216;
const ELEMENT_COPY_LIMIT = COPY_LIMIT / 2;
// The most strings (fields and values) one stream entry may have, by its
// stream's memory, for the script to copy it: each costs about half a
// microsecond (a million took a busy server 0.45 s).
const STRING_LIMIT = 500000;
// The most elements of a key whose memory the weighing totals one by one
// (MEMORY USAGE with SAMPLES 0): a million fields of a hash took a busy
// server 0.35 s. A hash, set or sorted set past it holds 32 bytes or more a
// member, past the copy limit anyway.
const WALK_LIMIT = 500000;
// The least memory a stream's consumer group or consumer takes (its own
// record and the radix trees of its pending entries): MEMORY USAGE walks
// every one of them whatever its SAMPLES, and only XINFO STREAM counts them
// without walking, which copies the stream's first and last entries.
const GROUP_BYTES = 80;
// The most groups, consumers and nodes of a stream MEMORY USAGE may walk: a
// million groups took an idle server 0.14 s.
const GROUP_WALK_LIMIT = 2000000;
// The most steps of glob matching (a byte of a pattern against a byte of a
// name) one scan may have the server make: it matches MATCH against each
// name it visits inside one C call, about 1.5 ns a step on an idle server
// (100,000,000 took it 0.15 s).
const MATCH_LIMIT = 100000000;
// How many elements a page of a read too long to bring whole has: the step
// that the refusals tell to read in.
const PAGE = 1000;
// The longest argument the system hands a program, its closing NUL included
// (MAX_ARG_STRLEN): the plan goes to redis-cli as one.
const ARGUMENT_LIMIT = 131072;

export const READ_SCRIPT = readFileSync(new URL('./redis-read.lua', import.meta.url), 'utf8');

// How to read in parts what one read may not bring: the end of a refusal.
const inParts = (how) => `leia em partes com ${how}`;
const hashStep = (key) => inParts(`HSCAN ${key} 0 COUNT 1000 (e siga o cursor que ele devolve)`);
const setStep = (key) => inParts(`SSCAN ${key} 0 COUNT 1000 (e siga o cursor que ele devolve)`);
const zsetStep = (key) => inParts(`ZSCAN ${key} 0 COUNT 1000 ou ZRANGE ${key} 0 999 (e as faixas seguintes)`);
const listRanges = (key) => `LRANGE ${key} 0 999 (e as faixas seguintes)`;
const listStep = (key) => inParts(listRanges(key));
const streamRanges = (key) => `XRANGE ${key} - + COUNT 1000 (e siga do último id)`;
const streamStep = (key) => inParts(streamRanges(key));
const stringStep = (key) => inParts(`GETRANGE ${key} 0 ${BYTE_LIMIT - 1} (e as faixas seguintes)`);
const fieldStep = (key) =>
  inParts(`HMGET ${key} com menos campos por vez (HSTRLEN ${key} <campo> dá o tamanho de um valor)`);
const scanStep = (name, key) =>
  inParts(
    `${name}${key ? ` ${key}` : ''} <cursor> com um MATCH que deixe de fora os elementos grandes ` +
      `(STRLEN, HSTRLEN e MEMORY USAGE dão os tamanhos)`,
  );

// A weighing of the elements of a key of `type` (list, hash, set, zset,
// stream; 'any' for the key's own; no key for the database's key names) by
// its memory, before any whose size the server does not keep is read; with
// `match`, of the matching a scan's MATCH costs over them.
const byMemory = (type, key, match) => ({ kind: 'memory', type, key, match });

// What matching `pattern` against a name costs the server, in steps of glob
// matching: at most the pattern's bytes when its only * end it, as each
// other byte meets one byte of the name; else the rest of the pattern is
// tried from each byte of the name after each run of * (`stars`, the runs
// before the end, as the server reads them: \ escapes the next byte, and a *
// inside [...] is a byte like another). Since 7.0.10 the server stops
// retrying once the rest fails from every byte; before, it retries for each
// run after too.
const [BACKSLASH, OPEN_CLASS, CLOSE_CLASS, STAR] = Buffer.from('\\[]*');

function matching(pattern) {
  if (pattern === undefined) return undefined;
  const bytes = Buffer.from(pattern);
  let stars = 0;
  for (let at = 0; at < bytes.length; at++) {
    if (bytes[at] === BACKSLASH) at++;
    else if (bytes[at] === OPEN_CLASS) {
      for (at++; at < bytes.length && bytes[at] !== CLOSE_CLASS; at++) if (bytes[at] === BACKSLASH) at++;
    } else if (bytes[at] === STAR) {
      while (bytes[at + 1] === STAR) at++;
      if (at + 1 < bytes.length) stars++;
    }
  }
  return { bytes: bytes.length, stars };
}

// A plan for redis-read.lua: what to weigh, in order, and the read. `key`
// and `step` name, in a refusal, the key read and how to read it in parts.
const command = (words, weigh, key, step) => ({ weigh, run: { kind: 'command', words }, key, step });

const rangeOf = (read, first, last) => ({ first: arg(read, first), last: arg(read, last) });

// ZRANGE by score or name and the older commands of the kind: the range in
// the command's order, its direction and its LIMIT.
function scoreRange(read, words, by, rev, first, last) {
  const key = arg(read, 'key');
  const [offset, count] = [lastOption(read, 'LIMIT', 'offset')[0], lastOption(read, 'LIMIT', 'count')[0]];
  const op = { kind: 'score', key, ...rangeOf(read, first, last), by, rev, offset, count };
  op.scores = hasOption(read, 'WITHSCORES');
  return command(words, [byMemory('zset', key), op], key, zsetStep(key));
}

function zrange(read, words) {
  const by = ['BYSCORE', 'BYLEX'].find((option) => hasOption(read, option));
  const rev = hasOption(read, 'REV');
  if (by) return scoreRange(read, words, by, rev, 'start', 'stop');
  return rankRange(read, words, rev);
}

// A sorted set's members from one rank to another.
function rankRange(read, words, rev) {
  const key = arg(read, 'key');
  const op = { kind: 'rank', key, ...rangeOf(read, 'start', 'stop'), rev, scores: hasOption(read, 'WITHSCORES') };
  return command(words, [byMemory('zset', key), op], key, zsetStep(key));
}

// A COUNT that bounds a read: 1 or more (the server reads 0 or less as
// nothing or as no bound, depending on the command; here as no bound).
function positiveCount(read) {
  const [count] = lastOption(read, 'COUNT', 'count');
  return /^[1-9][0-9]*$/.test(count ?? '') ? count : undefined;
}

function streamRange(read, words, rev) {
  const key = arg(read, 'key');
  const [first, last] = [arg(read, 'start'), arg(read, 'end')];
  const op = { kind: 'stream', key, first, last, rev, count: positiveCount(read) };
  const plan = command(words, [byMemory('stream', key), op], key, streamStep(key));
  const from = rev ? last : first;
  const to = rev ? first : last;
  const page = [read.name, key, from, to, 'COUNT', String(PAGE)];
  const next = `${read.name} ${key} (<id da última entrada acima> ${to} COUNT ${PAGE}`;
  return { ...plan, page: { words: page, shown: `as primeiras ${PAGE} entradas (${page.join(' ')})`, next } };
}

// The scans, one step of COUNT 1 at a time in the script: the words with
// their COUNT left out, where the script puts its own.
function scan(read, words, type, pairs) {
  const keyed = read.name !== 'SCAN';
  const stepWords = [read.name, ...(keyed ? [arg(read, 'key')] : []), arg(read, 'cursor')];
  for (const option of read.options) {
    if (option.keyword !== 'COUNT') stepWords.push(option.keyword, ...option.values.flatMap(([, value]) => value));
  }
  stepWords.push('COUNT', '1');
  const run = { kind: 'scan', words: stepWords, cursor: keyed ? 3 : 2, count: positiveCount(read) ?? '10', pairs };
  const key = keyed ? arg(read, 'key') : undefined;
  const match = matching(lastOption(read, 'MATCH', 'pattern')[0]);
  return { weigh: [byMemory(type, key, match)], run, key, step: scanStep(read.name, key) };
}

// HRANDFIELD, SRANDMEMBER, ZRANDMEMBER: one element, or a count of them
// drawn in the script one at a time. A count the server does not read as an
// integer it refuses by itself.
function sample(read, words, type, with_, step) {
  const key = arg(read, 'key');
  const count = arg(read, 'count');
  const weigh = [byMemory(type, key)];
  if (!/^(0|-?[1-9][0-9]*)$/.test(count ?? '')) return command(words, weigh, key, step(key));
  return { weigh, run: { kind: 'sample', type, key, count, with: hasOption(read, with_) }, key, step: step(key) };
}

const members = (read, words, type, part, step) => {
  const key = arg(read, 'key');
  return command(words, [byMemory(type, key), { kind: 'members', key, type, part }], key, step(key));
};

// A GEO search gathers every member in its area, whether or not it stops at
// COUNT n ANY: the whole key is weighed.
function geo(read, words) {
  const key = arg(read, 'key');
  const whole = { kind: 'rank', key, first: 0, last: -1 };
  return command(words, [byMemory('zset', key), whole], key, inParts(`ZSCAN ${key} 0 COUNT 1000`));
}

function bitRange(read, words, step) {
  const key = arg(read, 'key');
  const op = { kind: 'string', key, ...rangeOf(read, 'start', 'end'), walk: true };
  op.bits = upper(arg(read, 'unit') ?? '') === 'BIT';
  return command(words, [op], key, step);
}

// What each read needs weighed, by its name; the reads not here bring a
// reply of a size their words fix (counts, types, scores, positions) and run
// as they stand.
const PLANS = {
  GET: (read, words) => {
    const key = arg(read, 'key');
    return command(words, [{ kind: 'string', key }], key, stringStep(key));
  },
  MGET: (read, words) =>
    command(
      words,
      argWords(read, 'key').map((key) => ({ kind: 'string', key })),
      undefined,
      inParts(`GETRANGE <chave> 0 ${BYTE_LIMIT - 1}, ou um MGET com menos chaves`),
    ),
  GETRANGE: (read, words) => {
    const key = arg(read, 'key');
    return command(words, [{ kind: 'string', key, ...rangeOf(read, 'start', 'end') }], key, stringStep(key));
  },
  BITCOUNT: (read, words) =>
    bitRange(read, words, inParts(`BITCOUNT ${arg(read, 'key')} 0 ${BYTE_LIMIT - 1} (e as faixas seguintes)`)),
  BITPOS: (read, words) =>
    bitRange(read, words, inParts(`BITPOS ${arg(read, 'key')} <bit> 0 ${BYTE_LIMIT - 1} (e as faixas seguintes)`)),
  RANDOMKEY: (read, words) => command(words, [byMemory('keys')], undefined, inParts('SCAN 0 COUNT 1000')),
  SCAN: (read, words) => scan(read, words, 'keys', false),
  HGET: (read, words) => {
    const key = arg(read, 'key');
    return command(words, [{ kind: 'field', key, field: arg(read, 'field') }], key, fieldStep(key));
  },
  HMGET: (read, words) => {
    const key = arg(read, 'key');
    const weigh = argWords(read, 'field').map((field) => ({ kind: 'field', key, field }));
    return command(words, weigh, key, fieldStep(key));
  },
  HGETALL: (read, words) => members(read, words, 'hash', 'both', hashStep),
  HKEYS: (read, words) => members(read, words, 'hash', 'first', hashStep),
  HVALS: (read, words) => members(read, words, 'hash', 'second', hashStep),
  HSCAN: (read, words) => scan(read, words, 'hash', !hasOption(read, 'NOVALUES')),
  HRANDFIELD: (read, words) => sample(read, words, 'hash', 'WITHVALUES', hashStep),
  LRANGE: (read, words) => {
    const key = arg(read, 'key');
    const range = rangeOf(read, 'start', 'stop');
    const plan = command(words, [byMemory('list', key), { kind: 'list', key, ...range }], key, listStep(key));
    if (!/^-?[0-9]+$/.test(range.first)) return plan;
    const first = BigInt(range.first);
    const page = ['LRANGE', key, range.first, String(first + BigInt(PAGE - 1))];
    const next = `LRANGE ${key} ${first + BigInt(PAGE)} ${range.last} (em faixas de ${PAGE})`;
    return { ...plan, page: { words: page, shown: `os ${PAGE} primeiros elementos (${page.join(' ')})`, next } };
  },
  LINDEX: (read, words) => {
    const key = arg(read, 'key');
    return command(words, [byMemory('list', key)], key, listStep(key));
  },
  LPOS: (read, words) => {
    const key = arg(read, 'key');
    // The server compares each element in place, but uncompresses the node it is in.
    const op = { kind: 'lpos', key, maxlen: lastOption(read, 'MAXLEN', 'maxlen')[0] };
    const weigh = [byMemory('list', key), op];
    return command(words, weigh, key, inParts(`LPOS ${key} <elemento> MAXLEN ${ELEMENT_LIMIT} ou ${listRanges(key)}`));
  },
  SMEMBERS: (read, words) => members(read, words, 'set', 'first', setStep),
  SSCAN: (read, words) => scan(read, words, 'set', false),
  SRANDMEMBER: (read, words) => sample(read, words, 'set', undefined, setStep),
  ZRANGE: zrange,
  ZREVRANGE: (read, words) => rankRange(read, words, true),
  ZRANGEBYSCORE: (read, words) => scoreRange(read, words, 'BYSCORE', false, 'min', 'max'),
  ZREVRANGEBYSCORE: (read, words) => scoreRange(read, words, 'BYSCORE', true, 'max', 'min'),
  ZRANGEBYLEX: (read, words) => scoreRange(read, words, 'BYLEX', false, 'min', 'max'),
  ZREVRANGEBYLEX: (read, words) => scoreRange(read, words, 'BYLEX', true, 'max', 'min'),
  ZSCAN: (read, words) => scan(read, words, 'zset', true),
  ZRANDMEMBER: (read, words) => sample(read, words, 'zset', 'WITHSCORES', zsetStep),
  XRANGE: (read, words) => streamRange(read, words, false),
  XREVRANGE: (read, words) => streamRange(read, words, true),
  XREAD: (read, words) => {
    const named = lastOption(read, 'STREAMS', 'stream');
    const half = named.length / 2;
    const streams = named.slice(0, half).map((key, i) => [key, named[half + i]]);
    const weigh = [...new Set(streams.map(([key]) => key))].map((key) => byMemory('stream', key));
    weigh.push({ kind: 'xread', streams, count: positiveCount(read) });
    const step = inParts(`XREAD com COUNT menor ou menos fluxos, ou ${streamRanges('<chave>')}`);
    return command(words, weigh, undefined, step);
  },
  GEOSEARCH: geo,
  GEORADIUS_RO: geo,
  GEORADIUSBYMEMBER_RO: geo,
  SORT_RO: (read, words) => {
    const key = arg(read, 'key');
    const step = inParts(
      `LRANGE ${key} 0 999, SSCAN ${key} 0 COUNT 1000 ou ZSCAN ${key} 0 COUNT 1000, conforme o tipo da chave`,
    );
    return command(words, [byMemory('any', key), { kind: 'whole', key }], key, step);
  },
  // MEMORY USAGE walks a stream's groups and consumers whatever its SAMPLES.
  'MEMORY USAGE': (read, words) => {
    const key = arg(read, 'key');
    return command(words, [{ kind: 'walk', key }], key, `XLEN ${key} dá quantas entradas o fluxo tem`);
  },
  'XINFO STREAM': (read, words) => {
    const key = arg(read, 'key');
    if (!hasOption(read, 'FULL')) {
      const ends = [
        { kind: 'stream', key, first: '-', last: '+', count: '1' },
        { kind: 'stream', key, first: '-', last: '+', count: '1', rev: true },
      ];
      return command(words, [byMemory('stream', key), ...ends], key, streamStep(key));
    }
    const count = positiveCount(read) ?? '10';
    const weigh = [
      byMemory('stream', key),
      { kind: 'stream', key, first: '-', last: '+', count },
      { kind: 'groups', key, listed: 'all', pending: count },
    ];
    const step = `use um COUNT menor, ou leia os números com XINFO STREAM ${key} (sem FULL) e XINFO GROUPS ${key}`;
    return command(words, weigh, key, step);
  },
  'XINFO GROUPS': (read, words) => {
    const key = arg(read, 'key');
    const weigh = [byMemory('stream', key), { kind: 'groups', key, listed: 'groups' }];
    return command(words, weigh, key, `o Redis não lista os grupos em partes; XINFO STREAM ${key} dá quantos são`);
  },
  'XINFO CONSUMERS': (read, words) => {
    const key = arg(read, 'key');
    const weigh = [byMemory('stream', key), { kind: 'groups', key, listed: 'consumers', group: arg(read, 'group') }];
    const step = `o Redis não lista os consumidores em partes; XINFO GROUPS ${key} dá quantos são em cada grupo`;
    return command(words, weigh, key, step);
  },
};
PLANS.SUBSTR = PLANS.GETRANGE;

// The plan of a consultant's read: null when it runs as it stands, {refusal}
// when its words do not read as the command, else what redis-read.lua takes.
export function readPlan(words) {
  const read = parseRead(words);
  if (read === null) return null;
  if (read.problem !== undefined) {
    const what = read.problem === null ? 'faltam palavras' : `"${read.problem}" não cabe nela`;
    const need = read.need === undefined ? '' : ` (${read.need})`;
    return { refusal: `o sub-agente de consulta roda ${read.name} só na forma ${syntax(read.name)}; ${what}${need}.` };
  }
  const plan = Object.hasOwn(PLANS, read.name) ? PLANS[read.name](read, words) : null;
  if (plan === null) return null;
  const limits = { elements: ELEMENT_LIMIT, bytes: BYTE_LIMIT, copy: ELEMENT_COPY_LIMIT, strings: STRING_LIMIT };
  const weighed = {
    ...plan,
    name: read.name,
    limits: { ...limits, walk: WALK_LIMIT, groupBytes: GROUP_BYTES, groupWalk: GROUP_WALK_LIMIT, match: MATCH_LIMIT },
  };
  const size = Buffer.byteLength(scriptArgument(weighed));
  if (size < ARGUMENT_LIMIT) return weighed;
  return {
    refusal:
      `${read.name} não pode ser levado ao Redis: o Kestrova o passa ao redis-cli num argumento só, que aqui teria ` +
      `${size} bytes, e o sistema não passa a um programa um argumento de mais de ${ARGUMENT_LIMIT - 1}; use ` +
      'palavras mais curtas (STRLEN, HSTRLEN e MEMORY USAGE dão o tamanho de um valor ou de uma chave).',
  };
}

// What the script is given: the limits, the weighings, the read and the
// server's settings it weighs by (which a script may not read itself).
export function scriptArgument(plan, settings = {}) {
  return JSON.stringify({ limits: plan.limits, weigh: plan.weigh, run: plan.run, settings });
}

// The server's settings the plan's weighing takes into account: how deep a
// list's nodes are kept uncompressed.
export function planSettings(plan) {
  return plan.weigh.some((op) => op.kind === 'memory' && (op.type === 'list' || op.type === 'any'))
    ? ['list-compress-depth']
    : [];
}

// What a key of each type holds, one and many (with the article and the
// pronoun of one), what bounds one (in bytes unless `unit` says otherwise),
// and what is left to read of a key whose elements the weighing may not
// touch.
const HOLDINGS = {
  list: {
    one: 'elemento',
    many: 'elementos',
    rest: (key) => `LLEN ${key} dá quantos são`,
  },
  hash: {
    one: 'campo',
    many: 'campos',
    rest: (key) =>
      `HLEN ${key} dá quantos são, e HGET ${key} <campo> lê o valor de um campo que você conheça (HSTRLEN ` +
      `${key} <campo> dá o tamanho)`,
  },
  set: {
    one: 'membro',
    many: 'membros',
    rest: (key) => `SCARD ${key} dá quantos são, e SISMEMBER ${key} <membro> diz se um membro que você conheça está lá`,
  },
  zset: {
    one: 'membro',
    many: 'membros',
    rest: (key) =>
      `ZCARD ${key} dá quantos são, e ZSCORE ${key} <membro> e ZRANK ${key} <membro> leem um membro que você conheça`,
  },
  stream: {
    one: 'entrada',
    many: 'entradas',
    a: 'uma',
    it: 'a',
    unit: ['campos e valores', STRING_LIMIT],
    rest: (key) => `XLEN ${key} dá quantas são`,
  },
  keys: {
    one: 'nome de chave',
    many: 'chaves',
    rest: () =>
      'DBSIZE dá quantas são no banco, e EXISTS, TYPE, STRLEN e MEMORY USAGE leem uma chave que você conheça pelo nome',
  },
};

// The end of a refusal of elements whose size the server does not keep.
function unweighed({ one, it = 'o', rest }, key) {
  return (
    `e o Redis, que não guarda o tamanho de cada ${one}, só ${it} pesa copiando-${it} inteir${it}, sem interromper ` +
    `o comando no meio; ${rest(key)}.`
  );
}

// What lets the weighing read the allocator's largest piece, which bounds
// every element, where the card's user may not.
const UNREAD_ALLOCATION =
  'MEMORY MALLOC-STATS, que um servidor com jemalloc dá a um usuário com a permissão +memory|malloc-stats';

// Why a list's element may be bigger than its memory, by the compression
// the script was told of: nothing when the server compresses no list.
function compressionNote(compression) {
  if (compression === 'plain' || compression === '-') return '';
  const why =
    compression === 'unread'
      ? 'o usuário deste card não pode ler o list-compress-depth do servidor (CONFIG GET), e com ele maior que 0'
      : `o list-compress-depth deste servidor é ${compression}, e com ele`;
  return ` (${why} uma lista guarda os nós do meio comprimidos, e um elemento pode ser até 90 vezes o que ocupa)`;
}

// "KESTROVA memory <weighing> <type> <memory> <count> <most> <largest>
// <compression>": by the key's exact memory (or the server's) and the
// allocator's largest piece, one element may be more than the server may copy
// at once.
function memoryRefusal(plan, [, at, type, memory, count, most, largest, compression]) {
  const holding = HOLDINGS[type];
  const { one, many, a = 'um', unit: [unit, limit] = ['bytes', ELEMENT_COPY_LIMIT] } = holding;
  const key = plan.weigh[at - 1].key;
  const held = `${count} ${count === '1' ? one : many}`;
  const groups = type === 'stream' ? ', contados seus grupos de consumidores' : '';
  let what = `${many} da chave ${key}, que ocupa ${memory} bytes em ${held}${groups} (MEMORY USAGE)`;
  if (type === 'keys')
    what = `nomes de chaves, e o servidor guarda ${memory} bytes em ${held}, somados todos os bancos (MEMORY STATS)`;
  else if (memory === '0') what = `${many} da chave ${key}, que tem ${held}`;
  const by =
    largest === '0'
      ? `, e o Kestrova não pôde ler o maior bloco de memória do servidor (${UNREAD_ALLOCATION})`
      : `, e o maior bloco de memória vivo do servidor tem ${largest} bytes (MEMORY MALLOC-STATS)`;
  return (
    `${plan.name} leria ${what}${by}: por isso ${a} só ${one} pode ter até ${most} ${unit}` +
    `${compressionNote(compression)}, mais que os ${limit} que o sub-agente de consulta deixa o Redis copiar de ` +
    `uma vez, ${unweighed(holding, key)}`
  );
}

// "KESTROVA walk <weighing> <type> <count>": the key holds too many elements
// to total their memory one by one.
function walkRefusal(plan, [, at, type, count]) {
  const holding = HOLDINGS[type];
  const key = plan.weigh[at - 1].key;
  return (
    `${plan.name} leria ${holding.many} da chave ${key}, que tem ${count} ${holding.many}: mais que os ` +
    `${WALK_LIMIT} cuja memória o sub-agente de consulta soma um a um (MEMORY USAGE com SAMPLES 0) para saber o ` +
    `tamanho do maior, e o maior bloco de memória vivo do servidor (${UNREAD_ALLOCATION}) não o limita, ` +
    unweighed(holding, key)
  );
}

// A server whose version the card's user may not read, priced as the oldest.
const UNREAD_VERSION = 'o Redis, cuja versão o usuário deste card não pode ler (INFO server), talvez';

// "KESTROVA match <weighing> <type> <memory> <count> <steps> <power>
// <version>": matching the
// scan's MATCH against the names the key (or the database) holds may take
// more steps than the server may make in one command.
function matchRefusal(plan, [, at, type, memory, count, steps, power, version]) {
  const holding = HOLDINGS[type];
  const key = plan.weigh[at - 1].key;
  const { bytes } = plan.weigh[at - 1].match;
  const names =
    type === 'keys'
      ? `os nomes das ${count} chaves do servidor, que guarda ${memory} bytes (MEMORY STATS)`
      : `os ${holding.many} da chave ${key}, ${count} em até ${memory} bytes (MEMORY USAGE ou MEMORY STATS)`;
  const cost = {
    0: 'byte a byte',
    1: 'e, com * antes do fim, o Redis tenta o resto do padrão a partir de cada byte de cada nome',
  }[power] ??
    `e ${version === '?' ? UNREAD_VERSION : `o Redis ${version},`} anterior a 7.0.10, tenta o resto do padrão a ` +
      `partir de cada byte de cada nome outra vez para cada um dos ${power} * antes do fim (um custo que cresce ` +
      `com a potência ${power} dos nomes)`;
  const most = Number(steps) >= 9e15 ? 'mais de 9000000000000000' : `até ${steps}`;
  return (
    `${plan.name} compararia o padrão de MATCH, de ${bytes} bytes, com ${names}, ${cost}: ${most} passos, ` +
    `mais que os ${MATCH_LIMIT} que o sub-agente de consulta deixa o Redis dar num comando (o Redis compara cada ` +
    `nome com o padrão sem interromper o comando no meio); use um padrão mais curto ou com * só no fim (que custa ` +
    `só o tamanho do padrão por nome), ou leia pelo nome: ${holding.rest(key)}.`
  );
}

// "KESTROVA groupwalk <weighing> <dataset> <entries> <most>": MEMORY USAGE
// would walk a stream's groups and consumers, which the server's data may
// hold too many of.
function groupWalkRefusal(plan, [, at, dataset, entries, most]) {
  const key = plan.weigh[at - 1].key;
  const walker =
    plan.name === 'MEMORY USAGE' ? 'MEMORY USAGE percorre' : 'o Kestrova o pesa com MEMORY USAGE, que percorre';
  return (
    `${plan.name} não rodou: ${walker} cada grupo de consumidores e cada consumidor do fluxo ${key}, e o Redis só ` +
    `diz quantos são percorrendo-os ou copiando a primeira e a última entrada, que nada aqui limita; os ` +
    `${dataset} bytes de dados do servidor (MEMORY STATS) comportam até ${most} grupos e consumidores, que com ` +
    `as ${entries} entradas passam dos ${GROUP_WALK_LIMIT} que o sub-agente de consulta deixa o Redis percorrer ` +
    `num comando, sem interromper o comando no meio; XLEN ${key} dá quantas entradas são.`
  );
}

// "KESTROVA groups <count>": the consumers of a group are counted from the
// list of the stream's groups, too long to read.
const groupsRefusal = (plan, [, count]) =>
  `${plan.name} contaria os consumidores do grupo pela lista dos ${count} grupos da chave ${plan.key}, mais que os ` +
  `${ELEMENT_LIMIT} elementos que o sub-agente de consulta lê num comando (o Redis não interrompe um comando no ` +
  `meio); XINFO STREAM ${plan.key} dá quantos grupos são.`;

// "KESTROVA figure <command>: <error>": the server would not give what the
// weighing needs, most likely to a user who may not run the command.
const figureRefusal = (plan, [, command, error]) =>
  `${plan.name} não rodou: o Kestrova o pesa antes com ${command}, e o Redis não deixou (${error}); se o ` +
  `usuário deste card no Redis não pode rodar ${command}, dê a ele essa permissão ` +
  `(+${command.toLowerCase().replace(' ', '|')}).`;

// The refusal for one of the script's "KESTROVA ..." errors, or null for any
// other answer.
export function limitRefusal(plan, answer) {
  const memory = /^KESTROVA memory (\d+) (\w+) (\d+) (\d+) (\d+) (\d+) (\S+)$/m.exec(answer);
  if (memory !== null) return memoryRefusal(plan, memory);
  const walk = /^KESTROVA walk (\d+) (\w+) (\d+)$/m.exec(answer);
  if (walk !== null) return walkRefusal(plan, walk);
  const match = /^KESTROVA match (\d+) (\w+) (\d+) (\d+) (\d+) (\d+) (\S+)$/m.exec(answer);
  if (match !== null) return matchRefusal(plan, match);
  const groupWalk = /^KESTROVA groupwalk (\d+) (\d+) (\d+) (\d+)$/m.exec(answer);
  if (groupWalk !== null) return groupWalkRefusal(plan, groupWalk);
  const groups = /^KESTROVA groups (\d+)$/m.exec(answer);
  if (groups !== null) return groupsRefusal(plan, groups);
  const figure = /^KESTROVA figure ([A-Z ]+): (.*)$/m.exec(answer);
  if (figure !== null) return figureRefusal(plan, figure);
  const passed = passedLimit(plan, answer);
  return passed === null ? null : `${passed}; ${plan.step}.`;
}

// "KESTROVA <elements|bytes> <amount> <exact|more>": what the read would
// bring past a limit, or null for any other answer.
function passedLimit(plan, answer) {
  const passed = /^KESTROVA (elements|bytes) (\d+) (exact|more)$/m.exec(answer);
  if (passed === null) return null;
  const [, limit, amount, exact] = passed;
  const [unit, most] = limit === 'elements' ? ['elementos', ELEMENT_LIMIT] : ['bytes', BYTE_LIMIT];
  const key = plan.key === undefined ? '' : ` da chave ${plan.key}`;
  const weighed =
    exact === 'exact'
      ? `${amount} ${unit}${key} de uma vez, mais que os ${most}`
      : `${key.trimStart()} mais que os ${most} ${unit}`.trimStart();
  return (
    `${plan.name} leria ${weighed} que o sub-agente de consulta lê num comando ` +
    '(o Redis não interrompe um comando no meio)'
  );
}

// The page to answer instead of a read refused only for bringing too many
// elements or bytes at once, with what to tell of the rest; null when the
// read has none or was refused for anything else.
export function pageOf(plan, answer) {
  const passed = plan.page === undefined ? null : passedLimit(plan, answer);
  if (passed === null) return null;
  const { words, shown, next } = plan.page;
  return { words, note: `${passed}: acima vão só ${shown}, e o resto ficou de fora; siga com ${next}.` };
}
