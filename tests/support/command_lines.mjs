// The command lines of the machine's processes that contain `text`, as
// {pid, line} with the arguments joined by NUL: how tests see which programs
// run and whether a secret reached a command line.
import { readdirSync, readFileSync } from 'node:fs';

export function commandLinesContaining(text) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const line = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (line.includes(text)) found.push({ pid, line });
    } catch {
      // the process ended meanwhile
    }
  }
  return found;
}
