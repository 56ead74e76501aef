// Set up before every test file of both suites (vite.config.ts and
// vitest.e2e.config.ts): vi.waitFor and vi.waitUntil wait WAIT_BOUND_MS unless a
// call names its own bound, and fail with what they saw.
import { vi } from 'vitest';
import { WAIT_BOUND_MS } from './wait_bound';

type Bound = number | { timeout?: number; interval?: number } | undefined;

function bounded(bound: Bound) {
  return { timeout: WAIT_BOUND_MS, ...(typeof bound === 'number' ? { timeout: bound } : bound) };
}

// vi.waitFor fails with its check's last error; with none (no check came back),
// and for vi.waitUntil (whose checks give no error), the library says only that
// it timed out.
function failure(bound: Bound, timedOut: string, seen: string) {
  return (error: unknown): never => {
    if (error instanceof Error && error.message === timedOut) error.message = `Esperou ${bounded(bound).timeout} ms: ${seen}.`;
    throw error;
  };
}

// An isolated test file loads this module again: it wraps the library's own
// functions, kept from the first time, never its own wrappers.
const LIBRARY = Symbol.for('kestrova.libraryWaits');
const holder = vi as typeof vi & { [LIBRARY]?: Pick<typeof vi, 'waitFor' | 'waitUntil'> };
const library = (holder[LIBRARY] ??= { waitFor: vi.waitFor, waitUntil: vi.waitUntil });

vi.waitFor = (callback, bound) =>
  library.waitFor(callback, bounded(bound)).catch(failure(bound, 'Timed out in waitFor!', 'a primeira verificação não terminou'));
vi.waitUntil = (callback, bound) =>
  library.waitUntil(callback, bounded(bound)).catch(failure(bound, 'Timed out in waitUntil!', 'a condição nunca se cumpriu'));
