import { defineConfig } from 'vite';

export default defineConfig({
  // The page is served from the executable at its own origin.
  base: '/',
  build: { outDir: 'dist', emptyOutDir: true },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
});
