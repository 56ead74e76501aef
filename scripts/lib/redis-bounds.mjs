// The reads of a consulting sub-agent whose cost is a key's size. The server
// runs a command to its end whatever happens to the client that sent it, so a
// read that its own arguments do not bound runs only when the key, asked
// first, is small enough; past that the refusal names the step to read it in.

// The most elements one whole-key or range read may bring.
export const ELEMENT_LIMIT = 10000;
// The most bytes of strings one read may bring.
export const STRING_LIMIT = 1048576;

const INTEGER = /^-?(0|[1-9][0-9]*)$/;

function integer(word) {
  return typeof word === 'string' && INTEGER.test(word) ? BigInt(word) : null;
}

// start..stop of LRANGE, ZRANGE or GETRANGE: both counted from the same end,
// at most `limit` apart. Mixed ends depend on the key's length.
function narrowRange(start, stop, limit) {
  const [a, b] = [integer(start), integer(stop)];
  if (a === null || b === null || a < 0n !== b < 0n) return false;
  return b - a < BigInt(limit);
}

// The words after each use of the keyword (any case) from `from` on: the
// server takes the last when a keyword comes twice, so every one must pass.
function afterEach(words, keyword, from) {
  const found = [];
  for (let i = from; i < words.length; i += 1) if (words[i].toUpperCase() === keyword) found.push(words.slice(i + 1));
  return found;
}

function has(words, keyword, from = 0) {
  return words.slice(from).some((word) => word.toUpperCase() === keyword);
}

function within(word, least, most) {
  const value = integer(word);
  return value !== null && value >= BigInt(least) && value <= BigInt(most);
}

// The keyword is given, and each of its values is within least..most.
function boundedBy(words, keyword, from, least, most) {
  const values = afterEach(words, keyword, from);
  return values.length > 0 && values.every(([value]) => within(value, least, most));
}

// LIMIT offset count of the score and lex ranges: the server walks the offset
// and returns up to count (a negative count means every one).
function limited(words, from) {
  const limits = afterEach(words, 'LIMIT', from);
  return (
    limits.length > 0 &&
    limits.every(([offset, count]) => {
      const [start, length] = [integer(offset), integer(count)];
      return start !== null && length !== null && start >= 0n && length >= 0n && start + length <= BigInt(ELEMENT_LIMIT);
    })
  );
}

const hashStep = (key) => `HSCAN ${key} 0 COUNT 1000 (e siga o cursor que ele devolve)`;
const setStep = (key) => `SSCAN ${key} 0 COUNT 1000 (e siga o cursor que ele devolve)`;
const zsetStep = (key) => `ZSCAN ${key} 0 COUNT 1000 ou ZRANGE ${key} 0 999 (e as faixas seguintes)`;
const listStep = (key) => `LRANGE ${key} 0 999 (e as faixas seguintes)`;
const streamStep = (key) => `XRANGE ${key} - + COUNT 1000 (e siga do último id)`;
const stringStep = (key) => `GETRANGE ${key} 0 ${STRING_LIMIT - 1} (e as faixas seguintes)`;

function ask(question, key, step, unit = 'elementos', limit = ELEMENT_LIMIT) {
  return { questions: [[question, key]], key, step, unit, limit };
}

// A read ranked by position (LRANGE, ZRANGE, ZREVRANGE) or by score or name.
function zrangeSize(words, byRank) {
  const [, key, start, stop] = words;
  const byValue = !byRank || has(words, 'BYSCORE', 4) || has(words, 'BYLEX', 4);
  if (byValue ? limited(words, 4) : narrowRange(start, stop, ELEMENT_LIMIT)) return null;
  return ask('ZCARD', key, zsetStep(key));
}

// BITCOUNT key [start end [BYTE|BIT]] and BITPOS key bit [start [end
// [BYTE|BIT]]] walk the string's bytes in the range, all of them without one.
function bitRangeSize(words, from, step) {
  const [start, end, unit] = words.slice(from);
  const limit = unit?.toUpperCase() === 'BIT' ? STRING_LIMIT * 8 : STRING_LIMIT;
  if (end !== undefined && narrowRange(start, end, limit)) return null;
  return ask('STRLEN', words[1], step, 'bytes', STRING_LIMIT);
}

const GEO_STEP = (key) => `ZSCAN ${key} 0 COUNT 1000, ou o mesmo comando com COUNT 100 ANY`;

// What to ask before the command, by its name: nothing when its arguments
// bound it.
const SIZES = {
  GET: ([, key]) => ask('STRLEN', key, stringStep(key), 'bytes', STRING_LIMIT),
  MGET: ([, ...keys]) => ({
    questions: keys.map((key) => ['STRLEN', key]),
    step: `GETRANGE <chave> 0 ${STRING_LIMIT - 1}, ou um MGET com menos chaves`,
    unit: 'bytes',
    limit: STRING_LIMIT,
  }),
  GETRANGE: ([, key, start, end]) =>
    narrowRange(start, end, STRING_LIMIT) ? null : ask('STRLEN', key, stringStep(key), 'bytes', STRING_LIMIT),
  BITCOUNT: (words) =>
    bitRangeSize(words, 2, `BITCOUNT ${words[1]} 0 ${STRING_LIMIT - 1} (e as faixas seguintes)`),
  BITPOS: (words) =>
    bitRangeSize(words, 3, `BITPOS ${words[1]} <bit> 0 ${STRING_LIMIT - 1} (e as faixas seguintes)`),
  HGETALL: ([, key]) => ask('HLEN', key, hashStep(key)),
  SMEMBERS: ([, key]) => ask('SCARD', key, setStep(key)),
  LRANGE: ([, key, start, stop]) =>
    narrowRange(start, stop, ELEMENT_LIMIT) ? null : ask('LLEN', key, listStep(key)),
  LPOS: (words) =>
    boundedBy(words, 'MAXLEN', 3, 1, ELEMENT_LIMIT)
      ? null
      : ask('LLEN', words[1], `LPOS ${words[1]} <elemento> MAXLEN ${ELEMENT_LIMIT} ou ${listStep(words[1])}`),
  ZRANGE: (words) => zrangeSize(words, true),
  ZREVRANGE: (words) => zrangeSize(words, true),
  ZRANGEBYSCORE: (words) => zrangeSize(words, false),
  XRANGE: (words) =>
    boundedBy(words, 'COUNT', 4, 1, ELEMENT_LIMIT) ? null : ask('XLEN', words[1], streamStep(words[1])),
  // SORT_RO sorts the whole list, set or sorted set whatever its LIMIT; the
  // two questions of the other kinds answer WRONGTYPE, counted as nothing.
  SORT_RO: ([, key]) => ({
    questions: [
      ['LLEN', key],
      ['SCARD', key],
      ['ZCARD', key],
    ],
    key,
    step: `LRANGE ${key} 0 999, SSCAN ${key} 0 COUNT 1000 ou ZSCAN ${key} 0 COUNT 1000, conforme o tipo da chave`,
    unit: 'elementos',
    limit: ELEMENT_LIMIT,
  }),
  // Without ANY the server gathers every member in the area before it counts.
  GEOSEARCH: (words) =>
    boundedBy(words, 'COUNT', 2, 1, ELEMENT_LIMIT) && has(words, 'ANY', 2)
      ? null
      : ask('ZCARD', words[1], GEO_STEP(words[1])),
};
SIZES.SUBSTR = SIZES.GETRANGE;
SIZES.HKEYS = SIZES.HGETALL;
SIZES.HVALS = SIZES.HGETALL;
SIZES.XREVRANGE = SIZES.XRANGE;
SIZES.ZREVRANGEBYSCORE = SIZES.ZRANGEBYSCORE;
SIZES.ZRANGEBYLEX = SIZES.ZRANGEBYSCORE;
SIZES.ZREVRANGEBYLEX = SIZES.ZRANGEBYSCORE;
SIZES.GEORADIUS_RO = SIZES.GEOSEARCH;
SIZES.GEORADIUSBYMEMBER_RO = SIZES.GEOSEARCH;

// The size questions a command needs, or null when it needs none.
export function sizeQuestions(words) {
  const sizes = SIZES[words[0].toUpperCase()];
  return sizes && words.length > 1 ? sizes(words) : null;
}

// A word as redis-cli reads a line of its standard input: every byte written
// as \xHH between double quotes, so that no key breaks the line.
export function quotedWord(word) {
  return `"${[...Buffer.from(word, 'utf8')].map((byte) => `\\x${byte.toString(16).padStart(2, '0')}`).join('')}"`;
}

// The refusal, or null, once the answers (redis-cli's lines, "(integer) n"
// or an error, which counts as nothing) are in.
export function sizeRefusal(words, asked, answers) {
  const total = asked.questions.reduce((sum, _, i) => {
    const match = /^\(integer\) (\d+)$/.exec(answers[i] ?? '');
    return sum + (match ? BigInt(match[1]) : 0n);
  }, 0n);
  if (total <= BigInt(asked.limit)) return null;
  const key = asked.key === undefined ? '' : ` da chave ${asked.key}`;
  return (
    `${words[0].toUpperCase()} leria ${total} ${asked.unit}${key} de uma vez, mais que os ${asked.limit} que o ` +
    `sub-agente de consulta lê num comando (o Redis não interrompe um comando no meio); leia em partes com ` +
    `${asked.step}.`
  );
}
