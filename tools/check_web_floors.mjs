// The page's folders stand on floors: no folder of web/src imports one that
// leads back to it, and inside a folder no file imports one that imports it
// back. For each circle it prints the shortest one, an import per step. Tests
// stand above every floor and are left out. TypeScript reads the imports.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const WEB = path.join(import.meta.dirname, '..', 'web');
const SOURCE_ROOT = path.join(WEB, 'src');
const typescript = createRequire(path.join(WEB, 'package.json'))('typescript');

const isTest = (file) => /\.test\.tsx?$/.test(file);
const shown = (place) => path.relative(path.dirname(WEB), place);

function resolveImport(from, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), specifier);
  return [`${base}.ts`, `${base}.tsx`, path.join(base, 'index.ts'), path.join(base, 'index.tsx')].find(existsSync) ?? null;
}

// Every import of the sources: the importing file and its line, the imported file.
const imports = [];
for (const name of readdirSync(SOURCE_ROOT, { recursive: true })) {
  if (!/\.tsx?$/.test(name) || isTest(name)) continue;
  const file = path.join(SOURCE_ROOT, name);
  const text = readFileSync(file, 'utf8');
  for (const { fileName, pos } of typescript.preProcessFile(text, true, true).importedFiles) {
    const target = resolveImport(file, fileName);
    if (target && !isTest(target)) imports.push({ file, line: text.slice(0, pos).split('\n').length, target });
  }
}

// The strongly connected places (Tarjan) of the imports seen through `place`,
// each of more than one place.
function circles(steps) {
  const next = new Map();
  for (const { from, to } of steps) next.set(from, [...(next.get(from) ?? []), to]);
  const index = new Map();
  const low = new Map();
  const stack = [];
  const found = [];
  const visit = (at) => {
    index.set(at, index.size);
    low.set(at, index.get(at));
    stack.push(at);
    for (const to of next.get(at) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(at, Math.min(low.get(at), low.get(to)));
      } else if (stack.includes(to)) {
        low.set(at, Math.min(low.get(at), index.get(to)));
      }
    }
    if (low.get(at) !== index.get(at)) return;
    const members = stack.splice(stack.indexOf(at));
    if (members.length > 1) found.push(new Set(members));
  };
  for (const at of next.keys()) if (!index.has(at)) visit(at);
  return { next, found };
}

// The shortest way from `start` back to itself inside the circle's places.
function shortestCircle(next, members, start) {
  const cameFrom = new Map();
  const waiting = [start];
  while (waiting.length > 0) {
    const at = waiting.shift();
    for (const to of next.get(at) ?? []) {
      if (!members.has(to) || cameFrom.has(to)) continue;
      cameFrom.set(to, at);
      if (to === start) {
        const way = [start];
        for (let step = cameFrom.get(start); step !== start; step = cameFrom.get(step)) way.unshift(step);
        return [start, ...way];
      }
      waiting.push(to);
    }
  }
  return [start];
}

let status = 0;
function report(kind, steps) {
  const { next, found } = circles(steps);
  for (const members of found) {
    const way = shortestCircle(next, members, [...members].sort()[0]);
    console.error(`${kind} em círculo: ${way.map(shown).join(' → ')}; desça o que dividem para baixo:`);
    for (let i = 0; i + 1 < way.length; i++) {
      const step = steps.find(({ from, to }) => from === way[i] && to === way[i + 1]);
      console.error(`  ${shown(step.file)}:${step.line}: importa ${shown(step.target)}`);
    }
    status = 1;
  }
}
const between = (place, keep) =>
  imports.filter(keep).map((step) => ({ ...step, from: place(step.file), to: place(step.target) }));
report(
  'Pastas',
  between(path.dirname, ({ file, target }) => path.dirname(file) !== path.dirname(target)),
);
report(
  'Arquivos',
  between((file) => file, ({ file, target }) => path.dirname(file) === path.dirname(target)),
);
process.exit(status);
