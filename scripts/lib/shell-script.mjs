// The script a command line hands to a shell's -c, as the shell reads it.
// Codex reports a command as its argument list joined with POSIX quoting,
// wrapped in "<shell> -lc <script>"; what the program's policy must judge is
// the script.
const SHELLS = new Set(['bash', 'sh', 'zsh', 'dash']);
const SCRIPT_FLAGS = new Set(['-c', '-lc']);

// The words of a POSIX-quoted line, or null when a quote stays open.
function words(line) {
  const out = [];
  let word = null;
  let quote = '';
  for (let i = 0; i < line.length; i += 1) {
    const c = line[i];
    if (quote === "'") {
      if (c === "'") quote = '';
      else word += c;
    } else if (quote === '"') {
      if (c === '"') quote = '';
      else if (c === '\\' && i + 1 < line.length && '"\\$`\n'.includes(line[i + 1])) word += line[(i += 1)];
      else word += c;
    } else if (/\s/.test(c)) {
      if (word !== null) out.push(word);
      word = null;
    } else {
      word ??= '';
      if (c === "'" || c === '"') quote = c;
      else if (c === '\\' && i + 1 < line.length) word += line[(i += 1)];
      else word += c;
    }
  }
  if (quote) return null;
  if (word !== null) out.push(word);
  return out;
}

// The script of "<shell> -c|-lc <script>", else the line unchanged (which the
// policy then judges as it stands).
export function shellScriptOf(line) {
  const parts = typeof line === 'string' ? words(line) : null;
  if (!parts || parts.length !== 3) return line;
  const program = parts[0].slice(parts[0].lastIndexOf('/') + 1);
  return SHELLS.has(program) && SCRIPT_FLAGS.has(parts[1]) ? parts[2] : line;
}
