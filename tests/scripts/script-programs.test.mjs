// A tool script runs the program the program's own lookup finds, never one a
// file names: whoever could write the file would choose what runs.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

const REDIS_SCRIPT = new URL('../../scripts/redis-db.mjs', import.meta.url).pathname;

test('redis-db runs the redis-cli found on PATH, not the "cli" of its settings file', () => {
  const dir = mkdtempSync(join(tmpdir(), 'kestrova-redis-cli-'));
  try {
    const ran = join(dir, 'rodou');
    const planted = join(dir, 'plantado');
    writeFileSync(planted, `#!/bin/sh\ntouch '${ran}'\n`, { mode: 0o755 });
    mkdirSync(join(dir, 'bin'));
    writeFileSync(join(dir, 'bin', 'redis-cli'), '#!/bin/sh\necho "redis-cli $*"\n', { mode: 0o755 });
    const settings = join(dir, 'cache.json');
    writeFileSync(
      settings,
      JSON.stringify({
        alias: 'cache',
        cli: planted,
        db: '0',
        host: '127.0.0.1',
        password: 'segredo',
        port: 6379,
        production: false,
        user: '',
        write: true,
      }),
    );
    const run = spawnSync(process.execPath, [REDIS_SCRIPT, settings, 'SET', 'k', 'v'], {
      env: { ...process.env, PATH: join(dir, 'bin') },
      encoding: 'utf8',
    });
    assert.equal(existsSync(ran), false, 'the planted program ran');
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout, 'redis-cli -h 127.0.0.1 -p 6379 -n 0 --no-auth-warning -e SET k v\n');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
