// What the tools run once per turn in print mode (Cursor CLI, OpenCode)
// answer alike: interrupting ends the process; what print mode cannot do
// is said in a diagnostic, and a compaction still ends its automatic turn.
import { diagnostic, emit } from './adapter-protocol.mjs';
import { Turn } from './turn.mjs';

export class PrintModeSession {
  constructor(label) {
    this.label = label;
    this.run = null;
    this.turn = null;
    this.sessionId = '';
  }

  interrupt() {
    if (!this.run) return;
    this.turn.cancelled = true;
    this.run.stop();
  }

  reset() {
    this.sessionId = '';
    emit('context', { used: 0, window: 0, reset: true });
  }

  listSessions() {
    emit('sessions', { items: [], current: this.sessionId, error: `O ${this.label} não lista conversas anteriores fora do modo interativo.` });
  }

  compact() {
    diagnostic(`O ${this.label} não compacta conversas no modo não interativo.`);
    new Turn('compact').finish({ sessionId: this.sessionId });
  }

  background() {
    diagnostic(`O ${this.label} não permite mandar o turno para segundo plano.`);
  }

  stopTask({ taskId }) {
    diagnostic(`O ${this.label} não informa processos em segundo plano; nada a parar (${taskId}).`);
  }

  permission() {
    diagnostic(`O ${this.label} não pede permissões no modo não interativo.`);
  }

  close() {
    this.run?.stop();
  }
}
