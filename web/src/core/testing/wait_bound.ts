// How long any test waits for a condition before it fails with what it saw: the
// page's suites and the browser suites alike (vitest's expect.poll, vi.waitFor and
// vi.waitUntil; Playwright's own default is the same 30 s). A condition met on a
// quiet machine within a blink can take seconds on two busy cores, a page load or
// a module's first import above all; a library's one-second default is a race.
export const WAIT_BOUND_MS = 30_000;
