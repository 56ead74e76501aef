// What still runs in the back end as the page loads (a reload, a browser
// opened again): the nodes take their terminals and sessions up by themselves,
// so nothing that runs shows as stopped. A terminal another page shows comes
// here too: the newest page that asks takes it.
import { terminal_running } from '../commands/terminals';

// Back-end session states in which a coordinated session is still open.
export const OPEN_STATES = ['starting', 'idle', 'working', 'approval'];

export interface StillRunning {
  // Instance ids.
  terminals: string[];
  sessions: string[];
}

// `snapshot`: the agent snapshot the page asks for as it starts.
export async function stillRunning(snapshot: Promise<{ states: Record<string, string> }>): Promise<StillRunning> {
  const [{ states }, terminals] = await Promise.all([snapshot, terminal_running().catch(() => [])]);
  const sessions = Object.entries(states ?? {})
    .filter(([, state]) => OPEN_STATES.includes(state))
    .map(([id]) => id);
  return { terminals, sessions };
}
