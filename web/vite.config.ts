import { readdirSync, readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

const TESTS = 'src/**/*.test.{ts,tsx}';
// A file that mocks a module, or imports fresh copies of one, needs modules of
// its own (a fresh copy would stay behind for the next file, with its state);
// the others share one set of modules and one page per worker, which spares a
// new page and a new import of every module for each file.
const MOCKING = readdirSync(new URL('src', import.meta.url), { recursive: true, encoding: 'utf8' })
  .filter((file) => /\.test\.tsx?$/.test(file))
  .map((file) => `src/${file}`)
  .filter((file) => /vi\.(mock|resetModules)\(/.test(readFileSync(new URL(file, import.meta.url), 'utf8')));

const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

export default defineConfig({
  // The page is served from the executable at its own origin.
  base: '/',
  // JSX without a Babel pass: esbuild's automatic runtime is enough here.
  esbuild: { jsx: 'automatic' },
  // The page is built into the executable, so its version is the application's.
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: { outDir: 'dist', emptyOutDir: true },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    environment: 'happy-dom',
    // A guard against hangs, not a speed goal: on two busy cores the image
    // cases alone take several seconds.
    testTimeout: 60_000,
    projects: [
      { extends: true, test: { name: 'mocking', include: MOCKING } },
      // Run with --no-isolate: isolation is set for the whole run, not per project.
      { extends: true, test: { name: 'shared', include: [TESTS], exclude: MOCKING } },
    ],
  },
});
