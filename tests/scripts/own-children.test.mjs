// An ending adapter waits for the processes it started, within its bound.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';
import { childrenEnded, runningChildren } from '../../scripts/lib/own-children.mjs';

test('the wait ends once the last child has ended', async () => {
  const quick = spawn('sh', ['-c', 'sleep 0.3'], { stdio: 'ignore' });
  assert.ok(runningChildren().includes(quick.pid));
  await childrenEnded(20_000);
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
