// Terminal commands.
import type { InstanceData } from '../model/types';
import { invoke } from '../bridge';
import { invokeWithChannel } from './channel_call';

export interface TerminalStart {
  id: string;
  data: InstanceData;
  cols: number;
  rows: number;
}

// The channel carries the terminal's output for as long as it runs; the caller
// closes it with the terminal.
export function terminal_create<M>({ id, data, cols, rows }: TerminalStart, onMessage: (message: M) => void) {
  const shellTool = data.tool === 'shell';
  return invokeWithChannel<void, M>(
    'terminal_create',
    {
      id,
      tool: data.tool,
      shell: data.shell || 'powershell',
      cwd: data.cwd,
      bypassPermissions: data.bypassPermissions === true,
      model: data.model ?? '',
      effort: data.effort ?? '',
      startupCommand: shellTool ? (data.startupCommand ?? '') : '',
      cols,
      rows,
    },
    onMessage,
    false,
  );
}

export const terminal_write = (id: string, data: string) => invoke<void>('terminal_write', { id, data });
export const terminal_resize = (id: string, cols: number, rows: number) =>
  invoke<void>('terminal_resize', { id, cols, rows });
export const terminal_close = (id: string) => invoke<void>('terminal_close', { id });
export const terminal_paste = (id: string, text: string) => invoke<void>('terminal_paste', { id, text });
export const default_directory = () => invoke<string>('default_directory');
