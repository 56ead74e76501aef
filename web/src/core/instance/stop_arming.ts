// An instance's stop while background processes run takes two clicks: the
// first asks whether to stop them too.
import { processCount } from '../agent/background_processes';

// 'arm' holds the stop back and asks; 'stop' goes ahead (and disarms).
export const stopStep = (armed: boolean, running: number): 'arm' | 'stop' => (running > 0 && !armed ? 'arm' : 'stop');

// The footer's stop button: its text and tooltip.
export function stopButton(armed: boolean, running: number, stopping: boolean): { label: string; title: string } {
  const title = running > 0 ? 'Encerrar a sessão também para os processos em segundo plano' : 'Encerrar processo';
  if (stopping) return { label: 'Encerrando…', title };
  if (armed && running > 0) return { label: `Encerrar e parar ${processCount(running)}?`, title };
  return { label: 'Encerrar', title };
}
