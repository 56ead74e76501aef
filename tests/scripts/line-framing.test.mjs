// The adapters' line framing: the same limits as the program's reader.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lineSplitter } from '../../scripts/lib/line-framing.mjs';

function split(chunks, max = 10) {
  const lines = [];
  const feed = lineSplitter(max, (line) => lines.push(line));
  for (const chunk of chunks) feed(Buffer.from(chunk));
  return lines;
}

test('every split of the input gives the same lines, none early', () => {
  const input = 'um\r\ndois\n\ntrês ç\n';
  const bytes = Buffer.from(input);
  for (let a = 0; a <= bytes.length; a++) {
    for (let b = a; b <= bytes.length; b++) {
      const lines = [];
      const feed = lineSplitter(100, (line) => lines.push(line));
      feed(bytes.subarray(0, a));
      feed(bytes.subarray(a, b));
      feed(bytes.subarray(b));
      assert.deepEqual(lines, ['um', 'dois', '', 'três ç'], `split at ${a}, ${b}`);
    }
  }
  assert.deepEqual(split(['sem fim']), []);
});

test('a line over the limit is dropped and the next one is read', () => {
  const cases = [
    { name: 'exactly the limit', input: ['0123456789\nok\n'], lines: ['0123456789', 'ok'] },
    { name: 'the limit and a carriage return', input: ['0123456789\r\nok\n'], lines: ['0123456789', 'ok'] },
    { name: 'one byte over', input: ['0123456789A\nok\n'], lines: ['ok'] },
    { name: 'over, across chunks', input: ['01234', '56789AB', 'CD\nok\n'], lines: ['ok'] },
  ];
  for (const { name, input, lines } of cases) assert.deepEqual(split(input), lines, name);
});
