// Browser tests against the real back end; they live in tests/e2e and borrow
// this folder's packages.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { WAIT_BOUND_MS } from './src/core/testing/wait_bound';

export default defineConfig({
  resolve: {
    alias: { 'playwright-core': fileURLToPath(new URL('./node_modules/playwright-core/index.mjs', import.meta.url)) },
  },
  test: {
    root: fileURLToPath(new URL('../tests/e2e', import.meta.url)),
    include: ['**/*.test.ts'],
    environment: 'node',
    // One back end and one browser at a time keeps a two-core machine responsive.
    fileParallelism: false,
    // A test's own waits name what did not happen; its time limit only ends
    // a hang, so it stays above the sum of them on a loaded two-core machine
    // (four agents made and linked, or the real tools' first answers).
    testTimeout: 240_000,
    hookTimeout: 120_000,
    // A loaded machine can take seconds to show what a click asked for: a
    // condition is waited on, not raced against a second. The one bound of the
    // suites, vi.waitFor's included (set up in bounded_waits.ts).
    expect: { poll: { timeout: WAIT_BOUND_MS } },
    setupFiles: [fileURLToPath(new URL('./src/core/testing/bounded_waits.ts', import.meta.url))],
  },
});
