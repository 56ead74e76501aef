// The plain transcript a coordinated session writes into the node's hidden
// terminal emulator, in standard terminal colours.
import type { AgentEvent } from '../commands/events';
import { flagOf, textOf } from './payload';

export const TASK_TRANSCRIPT_MAX = 3_000;

const COLOURS = { cyan: 36, green: 32, yellow: 33, red: 31 } as const;
const paint = (colour: keyof typeof COLOURS, text: string) => `\x1b[${COLOURS[colour]}m${text}\x1b[0m`;

// Control characters other than tab, line feed and carriage return go (escape
// included, so agent text cannot drive the emulator); line feeds become CR LF.
export const cleanForTerminal = (text: string) =>
  // eslint-disable-next-line no-control-regex -- the control characters are what it removes
  text.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g, '').replace(/\r?\n/g, '\r\n');

export function transcriptText(event: AgentEvent, toolLabel: string, storedModel: string): string {
  const { payload } = event;
  switch (event.kind) {
    case 'text':
      return cleanForTerminal(textOf(payload, 'text'));
    case 'tool':
      return `\r\n${paint('cyan', `› ${textOf(payload, 'name') || 'ferramenta'}`)}\r\n`;
    case 'session': {
      const model = cleanForTerminal(textOf(payload, 'model') || storedModel) || 'modelo padrão';
      return `${paint('cyan', toolLabel)} · ${model}\r\n\r\n`;
    }
    case 'task':
      return `\r\n${paint('green', '❯ Tarefa recebida')}\r\n${cleanForTerminal(textOf(payload, 'text').slice(0, TASK_TRANSCRIPT_MAX))}\r\n\r\n`;
    case 'auto_result':
      return `\r\n${paint('green', 'Resultado do processo em segundo plano lido')}\r\n\r\n`;
    case 'result': {
      const line = flagOf(payload, 'cancelled')
        ? paint('yellow', 'Turno cancelado')
        : payload.error
          ? paint('red', 'Turno com erro')
          : paint('green', 'Turno concluído');
      return `\r\n${line}\r\n\r\n`;
    }
    default:
      return '';
  }
}
