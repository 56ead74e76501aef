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
// The most elements a GEO search stops at, with COUNT n ANY, over a key too
// big to weigh whole: its members are weighed only once found.
const SAMPLE_LIMIT = 100;

export const READ_SCRIPT = readFileSync(new URL('./redis-read.lua', import.meta.url), 'utf8');

const hashStep = (key) => `HSCAN ${key} 0 COUNT 1000 (e siga o cursor que ele devolve)`;
const setStep = (key) => `SSCAN ${key} 0 COUNT 1000 (e siga o cursor que ele devolve)`;
const zsetStep = (key) => `ZSCAN ${key} 0 COUNT 1000 ou ZRANGE ${key} 0 999 (e as faixas seguintes)`;
const listStep = (key) => `LRANGE ${key} 0 999 (e as faixas seguintes)`;
const streamStep = (key) => `XRANGE ${key} - + COUNT 1000 (e siga do último id)`;
const stringStep = (key) => `GETRANGE ${key} 0 ${BYTE_LIMIT - 1} (e as faixas seguintes)`;
const fieldStep = (key) => `HMGET ${key} com menos campos por vez (HSTRLEN ${key} <campo> dá o tamanho de um valor)`;
const scanStep = (name, key) =>
  `${name}${key ? ` ${key}` : ''} <cursor> com um MATCH que deixe de fora os elementos grandes ` +
  `(STRLEN, HSTRLEN e MEMORY USAGE dão os tamanhos)`;
const geoStep = (key) => `ZSCAN ${key} 0 COUNT 1000, ou o mesmo comando com COUNT ${SAMPLE_LIMIT} ANY`;

// A plan for redis-read.lua: what to weigh, in order, and the read. `key`
// and `step` name, in a refusal, the key read and the way to read it in parts.
const command = (words, weigh, key, step) => ({ weigh, run: { kind: 'command', words }, key, step });

const rangeOf = (read, first, last) => ({ first: arg(read, first), last: arg(read, last) });

// ZRANGE by score or name and the older commands of the kind: the range in
// the command's order, its direction and its LIMIT.
function scoreRange(read, words, by, rev, first, last) {
  const key = arg(read, 'key');
  const [offset, count] = [lastOption(read, 'LIMIT', 'offset')[0], lastOption(read, 'LIMIT', 'count')[0]];
  const op = { kind: 'score', key, ...rangeOf(read, first, last), by, rev, offset, count };
  op.scores = hasOption(read, 'WITHSCORES');
  return command(words, [op], key, zsetStep(key));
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
  return command(words, [op], key, zsetStep(key));
}

// A COUNT that bounds a read: 1 or more (the server reads 0 or less as
// nothing or as no bound, depending on the command; here as no bound).
function positiveCount(read) {
  const [count] = lastOption(read, 'COUNT', 'count');
  return /^[1-9][0-9]*$/.test(count ?? '') ? count : undefined;
}

function streamRange(read, words, rev) {
  const key = arg(read, 'key');
  const op = { kind: 'stream', key, first: arg(read, 'start'), last: arg(read, 'end'), rev, count: positiveCount(read) };
  return command(words, [op], key, streamStep(key));
}

// The scans, one step of COUNT 1 at a time in the script: the words with
// their COUNT left out, where the script puts its own.
function scan(read, words, pairs) {
  const keyed = read.name !== 'SCAN';
  const stepWords = [read.name, ...(keyed ? [arg(read, 'key')] : []), arg(read, 'cursor')];
  for (const option of read.options) {
    if (option.keyword !== 'COUNT') stepWords.push(option.keyword, ...option.values.flatMap(([, value]) => value));
  }
  stepWords.push('COUNT', '1');
  const run = { kind: 'scan', words: stepWords, cursor: keyed ? 3 : 2, count: positiveCount(read) ?? '10', pairs };
  const key = keyed ? arg(read, 'key') : undefined;
  return { weigh: [], run, key, step: scanStep(read.name, key) };
}

// HRANDFIELD, SRANDMEMBER, ZRANDMEMBER: one element, or a count of them
// drawn in the script one at a time. A count the server does not read as an
// integer it refuses by itself.
function sample(read, words, type, with_, step) {
  const key = arg(read, 'key');
  const count = arg(read, 'count');
  if (!/^(0|-?[1-9][0-9]*)$/.test(count ?? '')) return command(words, [], key, step(key));
  return { weigh: [], run: { kind: 'sample', type, key, count, with: hasOption(read, with_) }, key, step: step(key) };
}

const members = (read, words, type, part, step) => {
  const key = arg(read, 'key');
  return command(words, [{ kind: 'members', key, type, part }], key, step(key));
};

function geo(read, words) {
  const key = arg(read, 'key');
  const any = hasOption(read, 'ANY') ? positiveCount(read) : undefined;
  return command(words, [{ kind: 'geo', key, any }], key, geoStep(key));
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
      `GETRANGE <chave> 0 ${BYTE_LIMIT - 1}, ou um MGET com menos chaves`,
    ),
  GETRANGE: (read, words) => {
    const key = arg(read, 'key');
    return command(words, [{ kind: 'string', key, ...rangeOf(read, 'start', 'end') }], key, stringStep(key));
  },
  BITCOUNT: (read, words) =>
    bitRange(read, words, `BITCOUNT ${arg(read, 'key')} 0 ${BYTE_LIMIT - 1} (e as faixas seguintes)`),
  BITPOS: (read, words) =>
    bitRange(read, words, `BITPOS ${arg(read, 'key')} <bit> 0 ${BYTE_LIMIT - 1} (e as faixas seguintes)`),
  RANDOMKEY: (read, words) => command(words, [], undefined, 'SCAN 0 COUNT 1000'),
  SCAN: (read, words) => scan(read, words, false),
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
  HSCAN: (read, words) => scan(read, words, !hasOption(read, 'NOVALUES')),
  HRANDFIELD: (read, words) => sample(read, words, 'hash', 'WITHVALUES', hashStep),
  LRANGE: (read, words) => {
    const key = arg(read, 'key');
    return command(words, [{ kind: 'list', key, ...rangeOf(read, 'start', 'stop') }], key, listStep(key));
  },
  LINDEX: (read, words) => command(words, [], arg(read, 'key'), listStep(arg(read, 'key'))),
  LPOS: (read, words) => {
    const key = arg(read, 'key');
    const op = { kind: 'lpos', key, maxlen: lastOption(read, 'MAXLEN', 'maxlen')[0] };
    return command(words, [op], key, `LPOS ${key} <elemento> MAXLEN ${ELEMENT_LIMIT} ou ${listStep(key)}`);
  },
  SMEMBERS: (read, words) => members(read, words, 'set', 'first', setStep),
  SSCAN: (read, words) => scan(read, words, false),
  SRANDMEMBER: (read, words) => sample(read, words, 'set', undefined, setStep),
  ZRANGE: zrange,
  ZREVRANGE: (read, words) => rankRange(read, words, true),
  ZRANGEBYSCORE: (read, words) => scoreRange(read, words, 'BYSCORE', false, 'min', 'max'),
  ZREVRANGEBYSCORE: (read, words) => scoreRange(read, words, 'BYSCORE', true, 'max', 'min'),
  ZRANGEBYLEX: (read, words) => scoreRange(read, words, 'BYLEX', false, 'min', 'max'),
  ZREVRANGEBYLEX: (read, words) => scoreRange(read, words, 'BYLEX', true, 'max', 'min'),
  ZSCAN: (read, words) => scan(read, words, true),
  ZRANDMEMBER: (read, words) => sample(read, words, 'zset', 'WITHSCORES', zsetStep),
  XRANGE: (read, words) => streamRange(read, words, false),
  XREVRANGE: (read, words) => streamRange(read, words, true),
  XREAD: (read, words) => {
    const named = lastOption(read, 'STREAMS', 'stream');
    const half = named.length / 2;
    const streams = named.slice(0, half).map((key, i) => [key, named[half + i]]);
    const op = { kind: 'xread', streams, count: positiveCount(read) };
    return command(words, [op], undefined, `XREAD com COUNT menor ou menos fluxos, ou ${streamStep('<chave>')}`);
  },
  GEOSEARCH: geo,
  GEORADIUS_RO: geo,
  GEORADIUSBYMEMBER_RO: geo,
  SORT_RO: (read, words) => {
    const key = arg(read, 'key');
    const step = `LRANGE ${key} 0 999, SSCAN ${key} 0 COUNT 1000 ou ZSCAN ${key} 0 COUNT 1000, conforme o tipo da chave`;
    return command(words, [{ kind: 'whole', key }], key, step);
  },
  'XINFO STREAM': (read, words) => {
    const key = arg(read, 'key');
    const ends = [
      { kind: 'stream', key, first: '-', last: '+', count: '1' },
      { kind: 'stream', key, first: '-', last: '+', count: '1', rev: true },
    ];
    const full = { kind: 'stream', key, first: '-', last: '+', count: positiveCount(read) ?? '10' };
    return command(words, hasOption(read, 'FULL') ? [full] : ends, key, streamStep(key));
  },
  'XINFO GROUPS': (read, words) => command(words, [], arg(read, 'key'), 'XINFO STREAM <chave>'),
  'XINFO CONSUMERS': (read, words) => command(words, [], arg(read, 'key'), 'XINFO GROUPS <chave>'),
};
PLANS.SUBSTR = PLANS.GETRANGE;

// The plan of a consultant's read: null when it runs as it stands, {refusal}
// when its words do not read as the command, else what redis-read.lua takes.
export function readPlan(words) {
  const read = parseRead(words);
  if (read === null) return null;
  if (read.problem !== undefined) {
    const what = read.problem === null ? 'faltam palavras' : `"${read.problem}" não cabe nela`;
    return { refusal: `o sub-agente de consulta roda ${read.name} só na forma ${syntax(read.name)}; ${what}.` };
  }
  const plan = Object.hasOwn(PLANS, read.name) ? PLANS[read.name](read, words) : null;
  if (plan === null) return null;
  return { ...plan, name: read.name, limits: [ELEMENT_LIMIT, BYTE_LIMIT, SAMPLE_LIMIT] };
}

// What the script is given: the limits, the weighings and the read.
export function scriptArgument(plan) {
  return JSON.stringify({ limits: plan.limits, weigh: plan.weigh, run: plan.run });
}

// The refusal for the script's "KESTROVA <limit> <amount> <exact|more>", or
// null for any other answer.
export function limitRefusal(plan, answer) {
  const match = /^KESTROVA (elements|bytes) (\d+) (exact|more)$/m.exec(answer);
  if (match === null) return null;
  const [, limit, amount, exact] = match;
  const [unit, most] = limit === 'elements' ? ['elementos', ELEMENT_LIMIT] : ['bytes', BYTE_LIMIT];
  const key = plan.key === undefined ? '' : ` da chave ${plan.key}`;
  const weighed =
    exact === 'exact'
      ? `${amount} ${unit}${key} de uma vez, mais que os ${most}`
      : `${key.trimStart()} mais que os ${most} ${unit}`.trimStart();
  return (
    `${plan.name} leria ${weighed} que o sub-agente de consulta lê num comando ` +
    `(o Redis não interrompe um comando no meio); leia em partes com ${plan.step}.`
  );
}
