// The tool servers' stdio transport: one JSON-RPC message per line, as the
// SDK's own, but read in linear time and bounded. A line past the bound is
// never kept nor parsed whole: its long strings are left out as they stream
// by, and what remains (the id, the tool, the names of the arguments) goes to
// `onOversize` at the line's end, so the call is refused at once.
import process from 'node:process';
import { deserializeMessage, serializeMessage } from '@modelcontextprotocol/sdk/shared/stdio.js';

const NEWLINE = 0x0a;
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
// Strings of an oversize line up to this size stay: names, ids, short values.
const KEPT_STRING_BYTES = 256;
// A long string left out becomes this mark with its size, quotes included.
const LEFT_OUT = /"\\u0000(\d+)"/g;

// Feeds of a JSON text in, the same text out with every string longer than
// `keep` bytes replaced by its mark; at most `cap` bytes are kept, past which
// `text()` gives null (megabytes of tiny values say nothing more).
export function stringsLeftOut(keep, cap) {
  const parts = [];
  let size = 0;
  let inString = false;
  let escaped = false;
  let string = [];
  let stringBytes = 0;
  const push = (bytes) => {
    size += bytes.length;
    if (size <= cap && bytes.length) parts.push(Buffer.from(bytes));
  };
  return {
    feed(chunk) {
      let from = 0;
      // Only quotes and backslashes matter: the scan leaps from one to the
      // next, looking for each again only once it is passed, and takes any
      // byte after a backslash.
      let quote = -1;
      let backslash = -1;
      const ahead = (last, byte, at) => {
        if (last >= at) return last;
        const index = chunk.indexOf(byte, at);
        return index === -1 ? chunk.length : index;
      };
      const next = (at) => {
        if (escaped) return at;
        quote = ahead(quote, QUOTE, at);
        if (!inString) return quote;
        backslash = ahead(backslash, BACKSLASH, at);
        return Math.min(quote, backslash);
      };
      for (let i = next(0); i < chunk.length; i = next(i + 1)) {
        const byte = chunk[i];
        if (!inString) {
          push(chunk.subarray(from, i));
          inString = true;
          string = [];
          stringBytes = 0;
          from = i;
        } else if (escaped) {
          escaped = false;
        } else if (byte === BACKSLASH) {
          escaped = true;
        } else if (byte === QUOTE) {
          stringBytes += i + 1 - from;
          if (stringBytes <= keep) [...string, chunk.subarray(from, i + 1)].forEach(push);
          else push(Buffer.from(`"\\u0000${stringBytes}"`));
          inString = false;
          from = i + 1;
        }
      }
      if (!inString) return push(chunk.subarray(from));
      stringBytes += chunk.length - from;
      string = stringBytes <= keep ? [...string, Buffer.from(chunk.subarray(from))] : [];
    },
    text: () => (size <= cap && !inString ? Buffer.concat(parts).toString('utf8') : null),
  };
}

// The size in bytes a value had in its line, its left-out strings counted whole.
export function sizeInLine(value) {
  const text = JSON.stringify(value) ?? '';
  let size = Buffer.byteLength(text);
  for (const [mark, bytes] of text.matchAll(LEFT_OUT)) size += Number(bytes) - mark.length;
  return size;
}

export class ToolServerTransport {
  // `onOversize(message, bytes)`: a line over `maxLineBytes`, its long strings left out.
  constructor(maxLineBytes, onOversize, stdin = process.stdin, stdout = process.stdout) {
    this.maxLineBytes = maxLineBytes;
    this.onOversize = onOversize;
    this.stdin = stdin;
    this.stdout = stdout;
    this.reset();
  }

  reset() {
    this.parts = [];
    this.size = 0;
    this.leftOut = null;
  }

  ondata = (chunk) => {
    for (let start = 0; ; ) {
      const end = chunk.indexOf(NEWLINE, start);
      this.take(chunk.subarray(start, end === -1 ? chunk.length : end));
      if (end === -1) return;
      this.lineEnd();
      start = end + 1;
    }
  };

  onstreamerror = (error) => this.onerror?.(error);

  take(piece) {
    this.size += piece.length;
    if (!this.leftOut && this.size > this.maxLineBytes) {
      this.leftOut = stringsLeftOut(KEPT_STRING_BYTES, this.maxLineBytes);
      for (const part of this.parts) this.leftOut.feed(part);
      this.parts = [];
    }
    if (this.leftOut) this.leftOut.feed(piece);
    else this.parts.push(piece);
  }

  lineEnd() {
    const { parts, leftOut, size } = this;
    this.reset();
    if (leftOut) return this.oversize(leftOut.text(), size);
    const line = Buffer.concat(parts).toString('utf8').replace(/\r$/, '');
    if (!line.trim()) return;
    let message;
    try {
      message = deserializeMessage(line);
    } catch (error) {
      return this.onerror?.(error);
    }
    this.onmessage?.(message);
  }

  oversize(text, size) {
    let message = null;
    try {
      message = text === null ? null : JSON.parse(text);
    } catch {
      // nothing to answer
    }
    if (message && typeof message === 'object') this.onOversize(message, size);
    else this.onerror?.(new Error(`Linha de ${size} bytes descartada: grande demais e sem pedido legível.`));
  }

  async start() {
    this.stdin.on('data', this.ondata);
    this.stdin.on('error', this.onstreamerror);
  }

  async close() {
    this.stdin.off('data', this.ondata);
    this.stdin.off('error', this.onstreamerror);
    if (this.stdin.listenerCount('data') === 0) this.stdin.pause();
    this.reset();
    this.onclose?.();
  }

  send(message) {
    return new Promise((resolve) => {
      if (this.stdout.write(serializeMessage(message))) resolve();
      else this.stdout.once('drain', resolve);
    });
  }
}
