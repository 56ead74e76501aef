// Splits a byte stream into lines: "\n" ends a line, a "\r" before it goes.
// A line longer than the limit is dropped whole and reading goes on, the
// same rule the program applies to what it reads from us.
export function lineSplitter(maxBytes, onLine) {
  let parts = [];
  let size = 0;
  let dropping = false;

  return (chunk) => {
    let start = 0;
    for (;;) {
      const end = chunk.indexOf(0x0a, start);
      const piece = chunk.subarray(start, end === -1 ? chunk.length : end);
      if (!dropping) {
        size += piece.length;
        if (size > maxBytes + 1) dropping = true; // +1: a "\r" may still go
        else parts.push(piece);
      }
      if (end === -1) return;
      let line = Buffer.concat(parts);
      if (line.length && line[line.length - 1] === 0x0d) line = line.subarray(0, -1);
      const keep = !dropping && line.length <= maxBytes;
      parts = [];
      size = 0;
      dropping = false;
      if (keep) onLine(line.toString('utf8'));
      start = end + 1;
    }
  };
}

// Reads JSON objects, one per line, from a readable stream. Lines that are
// not JSON objects are handed to onJunk (for a diagnostic) and skipped.
export function readJsonLines(stream, maxBytes, onObject, onJunk = () => {}) {
  const feed = lineSplitter(maxBytes, (line) => {
    if (!line.trim()) return;
    let value;
    try {
      value = JSON.parse(line);
    } catch {
      onJunk(line);
      return;
    }
    if (value && typeof value === 'object' && !Array.isArray(value)) onObject(value);
    else onJunk(line);
  });
  stream.on('data', (chunk) => feed(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk)));
}
