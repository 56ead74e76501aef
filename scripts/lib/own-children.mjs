// The adapter's own child processes (the tool's CLI, an SDK's process). An
// adapter ends only after them, so that none is left running once the
// program has seen the adapter end.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const POLL_MS = 25;

// The pids of this process's children that still run (zombies have ended).
export function runningChildren() {
  const pids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'latin1');
    } catch {
      continue; // gone meanwhile
    }
    // "pid (command) state ppid ...": the command may hold spaces and ")".
    const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(parent) === process.pid && state !== 'Z') pids.push(Number(name));
  }
  return pids;
}

// Waits until no child runs, or until limitMs has passed.
export async function childrenEnded(limitMs) {
  const deadline = Date.now() + limitMs;
  while (runningChildren().length > 0 && Date.now() < deadline) await sleep(POLL_MS);
}
