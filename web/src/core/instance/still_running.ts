// What still runs in the back end as the page loads (a reload, a browser
// opened again): the nodes take their terminals and sessions up by themselves,
// so nothing that runs shows as stopped.
import { terminal_running } from '../commands/terminals';

// Back-end session states in which a coordinated session is still open.
export const OPEN_STATES = ['starting', 'idle', 'working', 'approval'];

// A page that went a moment ago may still be counted as showing its
// terminals: they are asked for again, a little later each time.
const SHOWN_RETRIES_MS = [250, 500, 1000, 2000];

export interface StillRunning {
  // Instance ids.
  terminals: string[];
  sessions: string[];
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The running terminals no other page shows, once those a page that went
// was still counted for are free; a terminal another page keeps stays out.
async function freeTerminals(): Promise<string[]> {
  let running = await terminal_running();
  for (const wait of SHOWN_RETRIES_MS) {
    if (!running.some((terminal) => terminal.shown)) break;
    await pause(wait);
    running = await terminal_running();
  }
  return running.filter((terminal) => !terminal.shown).map((terminal) => terminal.id);
}

// `snapshot`: the agent snapshot the page asks for as it starts.
export async function stillRunning(snapshot: Promise<{ states: Record<string, string> }>): Promise<StillRunning> {
  const [{ states }, terminals] = await Promise.all([snapshot, freeTerminals().catch(() => [])]);
  const sessions = Object.entries(states ?? {})
    .filter(([, state]) => OPEN_STATES.includes(state))
    .map(([id]) => id);
  return { terminals, sessions };
}
