import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';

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
    include: ['src/**/*.test.{ts,tsx}'],
    // A guard against hangs, not a speed goal: on two busy cores the image
    // cases alone take several seconds.
    testTimeout: 60_000,
  },
});
