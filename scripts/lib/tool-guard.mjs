// The socket on which OpenCode's guard plugin asks, one connection per tool
// call, whether a consultant's call may run: a Unix socket in a private
// folder (0700), answered by `decide` (true, false or {allow, message}) with
// one line {allow, message}, the message saying why a call was refused.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { readJsonLines } from './line-framing.mjs';

const MAX_REQUEST_BYTES = 4 * 1024 * 1024;

export function startToolGuard(decide) {
  const folder = mkdtempSync(join(process.env.XDG_RUNTIME_DIR || tmpdir(), 'kestrova-guarda-'));
  const path = join(folder, 'guarda.sock');
  const server = createServer((socket) => {
    let asked = false;
    socket.on('error', () => {});
    readJsonLines(socket, MAX_REQUEST_BYTES, async (request) => {
      if (asked) return;
      asked = true;
      const decided = await Promise.resolve(decide(request)).catch(() => false);
      const { allow, message } = decided && typeof decided === 'object' ? decided : { allow: decided };
      const reply = { allow: allow === true };
      if (typeof message === 'string' && message) reply.message = message;
      socket.end(`${JSON.stringify(reply)}\n`);
    });
  });
  const listening = new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(path, resolve);
  }).catch((error) => {
    throw new Error(`Não foi possível abrir a proteção do sub-agente: ${error.message}`);
  });
  return {
    path,
    listening,
    close() {
      server.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
