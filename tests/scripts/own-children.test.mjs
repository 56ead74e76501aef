// An ending adapter waits for the processes it started, within its bound.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';
import { childrenEnded, runningChildren } from '../../scripts/lib/own-children.mjs';
import { WAIT_BOUND_MS } from './fixtures/eventually.mjs';

test('the wait ends once the last child has ended', async () => {
  // The child waits for its input, so it runs until the test lets it end.
  const child = spawn('sh', ['-c', 'read line'], { stdio: ['pipe', 'ignore', 'ignore'] });
  assert.ok(runningChildren().includes(child.pid));
  child.stdin.end();
  await childrenEnded(WAIT_BOUND_MS);
  assert.deepEqual(runningChildren(), []);
});

test('a child that outlasts the bound is left to whoever ends the tree', async () => {
  const stubborn = spawn('sleep', ['1000'], { stdio: 'ignore' });
  try {
    await childrenEnded(100);
    assert.deepEqual(runningChildren(), [stubborn.pid]);
  } finally {
    stubborn.kill('SIGKILL');
    await once(stubborn, 'exit');
  }
});
