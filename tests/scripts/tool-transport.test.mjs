// The tool servers' stdio reader: a line over its bound is read without
// being kept, its long strings left out, whatever the cuts between chunks.
import assert from 'node:assert/strict';
import { PassThrough } from 'node:stream';
import { test } from 'node:test';
import { sizeInLine, stringsLeftOut, ToolServerTransport } from '../../scripts/lib/tool-transport.mjs';

const ARGUMENTS = { curto: 'a"b\\c', longo: `${'é\\"'.repeat(12)}fim`, lista: [1, 'z'.repeat(40), { 'chave\\"': 'v' }] };
const CALL = { jsonrpc: '2.0', id: 7, method: 'tools/call', params: { name: 'log_ler', arguments: ARGUMENTS } };

test('every two-cut split gives the same structure and the same sizes', () => {
  const bytes = Buffer.from(JSON.stringify(CALL));
  for (let a = 0; a <= bytes.length; a++) {
    for (let b = a; b <= bytes.length; b++) {
      const leftOut = stringsLeftOut(16, 10_000);
      for (const piece of [bytes.subarray(0, a), bytes.subarray(a, b), bytes.subarray(b)]) leftOut.feed(piece);
      const message = JSON.parse(leftOut.text());
      const at = `split at ${a}, ${b}`;
      assert.equal(message.id, 7, at);
      assert.equal(message.params.name, 'log_ler', at);
      assert.equal(message.params.arguments.curto, 'a"b\\c', at);
      for (const key of Object.keys(ARGUMENTS))
        assert.equal(sizeInLine(message.params.arguments[key]), Buffer.byteLength(JSON.stringify(ARGUMENTS[key])), `${key}, ${at}`);
    }
  }
});

test('a line over the bound is answered from what is left of it, and reading goes on', async () => {
  const stdin = new PassThrough();
  const oversize = [];
  const messages = [];
  const transport = new ToolServerTransport(1_000, (message, size) => oversize.push([message.id, message.params.arguments, size]), stdin, new PassThrough());
  transport.onmessage = (message) => messages.push(message.id);
  await transport.start();
  const big = JSON.stringify({ ...CALL, id: 8, params: { name: 'log_ler', arguments: { anexo: 'x'.repeat(50_000) } } });
  const small = JSON.stringify({ ...CALL, id: 9 });
  // In pieces that cut through the big string.
  for (const piece of [big.slice(0, 700), big.slice(700, 20_000), `${big.slice(20_000)}\r\n\n${small}`, '\n']) stdin.write(piece);
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(oversize, [[8, { anexo: '\u000050002' }, big.length + 1]]);
  assert.equal(sizeInLine(oversize[0][1].anexo), 50_002);
  assert.deepEqual(messages, [9]);
});
