// A child process that speaks JSON-RPC, one message per line on its stdio
// (the Codex app server). Requests from the child are answered by onRequest.
import { spawn } from 'node:child_process';
import { readJsonLines } from './line-framing.mjs';

// The child's messages carry whole conversations on resume.
const MAX_MESSAGE_BYTES = 256 * 1024 * 1024;

export class JsonRpcProcess {
  #next = 0;
  #pending = new Map();

  constructor(program, args, { env, cwd, onNotification, onRequest, onStderr, onExit }) {
    // argv only: no shell ever sees these values.
    this.child = spawn(program, args, { env, cwd, stdio: ['pipe', 'pipe', 'pipe'] });
    this.exited = false;
    this.child.on('error', (error) => this.#end(error));
    this.child.on('exit', (code, signal) => this.#end(new Error(`saiu com ${signal ?? `código ${code}`}`), onExit));
    this.child.stdin.on('error', () => {});
    readJsonLines(this.child.stdout, MAX_MESSAGE_BYTES, (message) => {
      if (message.method && message.id !== undefined) this.#answer(message, onRequest);
      else if (message.method) onNotification(message.method, message.params ?? {});
      else this.#settle(message);
    });
    readJsonLines(this.child.stderr, MAX_MESSAGE_BYTES, () => {}, (line) => onStderr?.(line));
  }

  #end(error, onExit) {
    if (this.exited) return;
    this.exited = true;
    for (const { reject } of this.#pending.values()) reject(error);
    this.#pending.clear();
    onExit?.(error);
  }

  #settle(message) {
    const entry = this.#pending.get(message.id);
    if (!entry) return;
    this.#pending.delete(message.id);
    if (message.error) entry.reject(new Error(message.error.message ?? JSON.stringify(message.error)));
    else entry.resolve(message.result);
  }

  async #answer(message, onRequest) {
    try {
      this.#write({ id: message.id, result: await onRequest(message.method, message.params ?? {}) });
    } catch (error) {
      this.#write({ id: message.id, error: { code: -32601, message: error instanceof Error ? error.message : String(error) } });
    }
  }

  #write(message) {
    if (!this.exited) this.child.stdin.write(`${JSON.stringify(message)}\n`);
  }

  request(method, params = {}) {
    if (this.exited) return Promise.reject(new Error('O processo da CLI já terminou.'));
    const id = ++this.#next;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject });
      this.#write({ id, method, params });
    });
  }

  notify(method, params) {
    this.#write(params === undefined ? { method } : { method, params });
  }

  close() {
    if (this.exited) return;
    this.child.stdin.end();
    this.child.kill('SIGTERM');
  }
}
