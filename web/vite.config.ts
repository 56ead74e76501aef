import { readdirSync, readFileSync } from 'node:fs';
import type { Plugin } from 'vite';
import { WAIT_BOUND_MS } from './src/core/testing/wait_bound';
import { FIRST_SCREEN_FACES, type Face } from './src/ui/common/page_fonts';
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

// The page is built into the executable: its version is the program's, set
// once in the project's CMakeLists.txt.
const version = /^project\(kestrova VERSION (\S+)/m.exec(readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8'))?.[1];
if (!version) throw new Error('CMakeLists.txt não declara a versão do projeto.');

// What the first screen needs is asked for by the page's head, before the
// entry runs: the interface chunk, fetched and compiled while the entry asks the
// back end for the workspaces (its dynamic import then finds it done), and the
// faces the first screen waits for (latin subset; the others stay on demand).
function preloadFirstScreen(): Plugin {
  const fontFile = ({ family, weight }: Face) => `${family.toLowerCase().replaceAll(' ', '-')}-latin-${weight}-normal.woff2`;
  return {
    name: 'preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle }) {
        const outputs = Object.values(bundle ?? {});
        const chunk = outputs.find(
          (output) => output.type === 'chunk' && output.moduleIds.some((id) => id.endsWith('/src/ui/shell/mount.tsx')),
        );
        if (!chunk) throw new Error('no interface chunk to preload');
        const fonts = FIRST_SCREEN_FACES.map((face) => {
          const asset = outputs.find((output) => output.type === 'asset' && output.names.includes(fontFile(face)));
          if (!asset) throw new Error(`no ${fontFile(face)} to preload`);
          return asset.fileName;
        });
        return [
          { tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${chunk.fileName}` }, injectTo: 'head' },
          ...fonts.map((file) => ({
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: true, href: `/${file}` },
            injectTo: 'head' as const,
          })),
        ];
      },
    },
  };
}

export default defineConfig({
  plugins: [preloadFirstScreen()],
  // The page is served from the executable at its own origin.
  base: '/',
  // JSX without a Babel pass: esbuild's automatic runtime is enough here.
  esbuild: { jsx: 'automatic' },
  define: { __APP_VERSION__: JSON.stringify(version) },
  build: { outDir: 'dist', emptyOutDir: true },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  test: {
    environment: 'happy-dom',
    // A guard against hangs, not a speed goal: on two busy cores the image
    // cases alone take several seconds.
    testTimeout: 60_000,
    // Every wait on a condition has the one bound of the suites, vi.waitFor's
    // included (set up in bounded_waits.ts).
    expect: { poll: { timeout: WAIT_BOUND_MS } },
    setupFiles: ['src/core/testing/bounded_waits.ts'],
    projects: [
      { extends: true, test: { name: 'mocking', include: MOCKING } },
      // Run with --no-isolate: isolation is set for the whole run, not per project.
      { extends: true, test: { name: 'shared', include: [TESTS], exclude: MOCKING } },
    ],
  },
});
