// Requests that wait for the user: each goes out as an "approval" event and
// is settled by the program's "permission" command with the same requestId.
import { randomUUID } from 'node:crypto';
import { emit } from './adapter-protocol.mjs';

export class Approvals {
  #pending = new Map();

  // Resolves to {allow, input, answers, message}, the message saying why a
  // request was refused; a request dropped by an interrupt or a close
  // resolves as denied.
  ask({ toolName, input = null, questions }) {
    const requestId = randomUUID();
    const payload = { requestId, toolName, input };
    if (questions) payload.questions = questions;
    return new Promise((resolve) => {
      this.#pending.set(requestId, { resolve, input });
      emit('approval', payload);
    });
  }

  answer({ requestId, allow, input, answers, message }) {
    const entry = this.#pending.get(requestId);
    if (!entry) return false;
    this.#pending.delete(requestId);
    const why = typeof message === 'string' && message ? message : undefined;
    entry.resolve({ allow: allow === true, input: input === undefined ? entry.input : input, answers, message: why });
    return true;
  }

  // The adapter settled these itself (interrupt, reset, close).
  dropAll() {
    for (const [requestId, entry] of this.#pending) {
      entry.resolve({ allow: false, input: entry.input });
      emit('approval_resolved', { requestId });
    }
    this.#pending.clear();
  }
}
