// Reads the words of a consulting sub-agent's Redis command as the server
// reads them, by the description the program's policy reads too
// (redis-grammar.json): the arguments by their place, then the options, each
// keyword with its words. A key or member named like an option is never
// taken for one.
import { readFileSync } from 'node:fs';

const { commands: GRAMMAR } = JSON.parse(readFileSync(new URL('./redis-grammar.json', import.meta.url), 'utf8'));

// Commands whose first argument says what they do ("OBJECT ENCODING").
const CONTAINERS = new Set(Object.keys(GRAMMAR).filter((name) => name.includes(' ')).map((name) => name.split(' ')[0]));

export const upper = (word) => word.replace(/[a-z]/g, (c) => c.toUpperCase());

// A role's name and how many words it takes: one, '?' one or none, '...' one
// or more, '*' none or more; {name: least} one whole number of least or more.
function role(entry) {
  if (typeof entry === 'object') {
    const [[name, least]] = Object.entries(entry);
    return { name, mark: '', least };
  }
  const [, name, mark] = /^(.*?)(\?|\.\.\.|\*)?$/.exec(entry);
  return { name, mark: mark ?? '' };
}

// Whether a word is a whole number of `least` or more, as the server reads
// one: "0", or an optional "-" and digits without a leading zero, within 64
// bits.
function atLeast(word, least) {
  return /^(0|-?[1-9][0-9]*)$/.test(word) && BigInt(word) >= BigInt(least) && BigInt(word) < 2n ** 63n;
}

// The command's name as the grammar has it, with its subcommand.
function commandName(words) {
  const name = upper(words[0]);
  return CONTAINERS.has(name) && words.length > 1 ? `${name} ${upper(words[1])}` : name;
}

// The command as it would be written in full: "SORT_RO key [LIMIT offset count] [ASC] ...".
export function syntax(name) {
  const rule = GRAMMAR[name];
  const args = rule.args.map((entry) => {
    const { name: arg, mark } = role(entry);
    return { '': arg, '?': `[${arg}]`, '...': `${arg} [${arg} ...]`, '*': `[${arg} ...]` }[mark];
  });
  // In byte order, as the policy lists them.
  const keywords = Object.entries(rule.options ?? {}).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  const options = keywords.map(([keyword, values]) =>
    `[${[keyword, ...values.map((entry) => role(entry).name + (role(entry).mark ? ' ...' : ''))].join(' ')}]`,
  );
  return [name, ...args, ...options].join(' ');
}

// The read: {name, args: [[role, words]], options: [{keyword, values: [[role,
// words]]}]}, or {name, problem, need} when the words do not fit the grammar
// (problem: the word that does not fit, or null when words are missing; need:
// what its place takes, when that is more than a word); null when the command
// is none of the reads.
export function parseRead(words) {
  const name = commandName(words);
  if (!Object.hasOwn(GRAMMAR, name)) return null;
  const rule = GRAMMAR[name];
  let at = name.includes(' ') ? 2 : 1;
  let misfit = null;
  const take = (entry) => {
    const { name: arg, mark, least } = role(entry);
    if (mark === '...' || mark === '*') {
      const rest = words.slice(at);
      at = words.length;
      return mark === '...' && rest.length === 0 ? null : [arg, rest];
    }
    if (at >= words.length) return null;
    const word = words[at++];
    if (least !== undefined && !atLeast(word, least)) {
      misfit = { name, problem: word, need: `${arg} vai de ${least} em diante` };
      return null;
    }
    return [arg, [word]];
  };
  const args = [];
  for (const entry of rule.args) {
    if (role(entry).mark === '?' && at >= words.length) break;
    const taken = take(entry);
    if (taken === null) return misfit ?? { name, problem: null };
    args.push(taken);
  }
  const options = [];
  while (at < words.length) {
    const keyword = upper(words[at]);
    if (!Object.hasOwn(rule.options ?? {}, keyword)) return { name, problem: words[at] };
    at += 1;
    const values = [];
    for (const entry of rule.options[keyword]) {
      const taken = take(entry);
      if (taken === null) return misfit ?? { name, problem: null };
      values.push(taken);
    }
    options.push({ keyword, values });
  }
  return { name, args, options };
}

// The words of an argument, [] when it was left out.
export function argWords(read, name) {
  return read.args.find(([arg]) => arg === name)?.[1] ?? [];
}

// The first word of an argument, or undefined.
export function arg(read, name) {
  return argWords(read, name)[0];
}

// Whether the option was given.
export function hasOption(read, keyword) {
  return read.options.some((option) => option.keyword === keyword);
}

// The words of the option's value `name` where it was given last: the
// server keeps the last of a keyword given more than once.
export function lastOption(read, keyword, name) {
  const option = read.options.findLast((given) => given.keyword === keyword);
  return option?.values.find(([value]) => value === name)?.[1] ?? [];
}
