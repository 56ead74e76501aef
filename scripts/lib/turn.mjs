// One turn of the agent: started by a "send" (its end is a "result") or by
// the tool itself, a compaction included (its end is an "auto_result").
import { emit, turnResult } from './adapter-protocol.mjs';

export class Turn {
  constructor(kind) {
    this.kind = kind; // 'task', 'auto' or 'compact'
    this.text = '';
    this.errors = [];
    this.readPaths = new Set();
    this.cancelled = false;
  }

  get fromTask() {
    return this.kind === 'task';
  }

  addText(text) {
    if (!text) return;
    this.text += text;
    emit('text', { text });
  }

  // Project files read in the turn; the program checks them for reviewers.
  noteRead(path) {
    if (path) this.readPaths.add(String(path));
  }

  finish(fields = {}) {
    const payload = turnResult({
      text: this.text,
      cancelled: this.cancelled,
      reads: this.readPaths.size,
      ...fields,
      errors: [...this.errors, ...(fields.errors ?? [])],
    });
    if (payload.cancelled) payload.error = false;
    emit(this.fromTask ? 'result' : 'auto_result', payload);
  }
}

// Starts the "auto" turn the tool began by itself, when none runs.
export function autoTurn(message = 'A CLI iniciou um turno por conta própria.') {
  emit('auto_turn', { message });
  return new Turn('auto');
}
