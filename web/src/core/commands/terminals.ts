// Terminal commands.
import type { InstanceData } from '../model/types';
import { invoke } from './bridge';
import { errorText } from '../error_text';
import { invokeWithChannel } from './channel_call';

export interface TerminalStart {
  id: string;
  data: InstanceData;
  cols: number;
  rows: number;
}

// The size each terminal was last given, for taking it up again at that size.
const sizes = new Map<string, { cols: number; rows: number }>();

export type TerminalFailure = { type: 'error'; message: string };

// The channel carries the terminal's output for as long as it runs here; the
// caller closes it with the terminal, or when another page took the terminal
// up ({"type":"taken"}). A call for a running terminal takes it up: the back
// end replays its recent output. When the page is back on a new connection,
// the same channel takes the terminal up again; a failure to do so arrives on
// it as an error message.
export function terminal_create<M>({ id, data, cols, rows }: TerminalStart, onMessage: (message: M | TerminalFailure) => void) {
  const shellTool = data.tool === 'shell';
  sizes.set(id, { cols, rows });
  const args = {
    id,
    tool: data.tool,
    shell: data.shell || 'powershell',
    cwd: data.cwd,
    bypassPermissions: data.bypassPermissions === true,
    model: data.model ?? '',
    effort: data.effort ?? '',
    startupCommand: shellTool ? (data.startupCommand ?? '') : '',
  };
  const call = invokeWithChannel<void, M | TerminalFailure>('terminal_create', { ...args, cols, rows }, onMessage, false);
  const { channel } = call;
  channel.onreconnect = () => {
    channel.restart();
    invoke<void>('terminal_create', { ...args, ...(sizes.get(id) ?? { cols, rows }), onEvent: channel }).catch((error) =>
      onMessage({ type: 'error', message: errorText(error) }),
    );
  };
  return call;
}

export const terminal_write = (id: string, data: string) => invoke<void>('terminal_write', { id, data });
export const terminal_resize = (id: string, cols: number, rows: number) => {
  sizes.set(id, { cols, rows });
  return invoke<void>('terminal_resize', { id, cols, rows });
};
export const terminal_close = (id: string) => invoke<void>('terminal_close', { id });
// The ids of the terminals whose program still runs.
export const terminal_running = () => invoke<string[]>('terminal_running');
export const terminal_paste = (id: string, text: string) => invoke<void>('terminal_paste', { id, text });
export const default_directory = () => invoke<string>('default_directory');
