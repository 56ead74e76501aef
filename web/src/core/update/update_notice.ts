// The update notice's state: the release found by the periodic check, the
// version the user put off, and the download and install with its progress.
import { createStore } from 'zustand/vanilla';
import type { UpdateProgress } from '../commands/app';
import { errorText } from '../error_text';

// The first check waits for the page to settle; later ones come every six hours.
export const UPDATE_FIRST_CHECK_MS = 8_000;
export const UPDATE_CHECK_EVERY_MS = 21_600_000;

export interface FoundUpdate {
  version: string;
  notes: string | null;
}

export type UpdatePhase =
  | { kind: 'available' }
  | { kind: 'downloading'; percent: number | null }
  | { kind: 'installing' }
  | { kind: 'failed'; message: string };

export interface UpdateState {
  update: FoundUpdate | null;
  // Put off with "Depois" or "Fechar" until another version is found.
  dismissed: string;
  phase: UpdatePhase;
}

export const updateBusy = (phase: UpdatePhase) => phase.kind === 'downloading' || phase.kind === 'installing';

export const updateShown = ({ update, dismissed }: UpdateState) => update !== null && update.version !== dismissed;

// None while the size is unknown.
export function downloadPercent(received: number, total: number | undefined): number | null {
  if (!total) return null;
  return Math.min(100, Math.round((received * 100) / total));
}

export interface UpdateTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(run: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

// The page's own timers, looked up at each call.
const pageTimers: UpdateTimers = {
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run, ms) => globalThis.setInterval(run, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

export interface UpdateDeps {
  check: () => Promise<FoundUpdate | null>;
  install: (onProgress: (message: UpdateProgress) => void) => Promise<void>;
  // Saves the workspaces; a failure stops the install.
  beforeInstall: () => Promise<void>;
  // Whether the back end is out of reach now.
  disconnected?: () => boolean;
  // Brings the page to the new version once the restarted program answers
  // (in serve mode the page outlives the program it talked to).
  comeBack?: () => void;
  timers?: UpdateTimers;
}

export function createUpdateNotice({ check, install, beforeInstall, disconnected = () => false, comeBack = () => {}, timers = pageTimers }: UpdateDeps) {
  const store = createStore<UpdateState>()(() => ({ update: null, dismissed: '', phase: { kind: 'available' } }));

  // A failed or empty check changes nothing.
  const checkNow = async () => {
    const found = await check().catch(() => null);
    if (!found) return;
    store.setState((state) => {
      const fresh = state.update?.version !== found.version && !updateBusy(state.phase);
      return { update: found, phase: fresh ? { kind: 'available' } : state.phase };
    });
  };

  return {
    store,
    checkNow,
    // Checks after a pause, then periodically; gives back the stop.
    start(): () => void {
      const first = timers.setTimeout(() => void checkNow(), UPDATE_FIRST_CHECK_MS);
      const every = timers.setInterval(() => void checkNow(), UPDATE_CHECK_EVERY_MS);
      return () => {
        timers.clearTimeout(first);
        timers.clearInterval(every);
      };
    },
    async installNow(): Promise<void> {
      if (updateBusy(store.getState().phase)) return;
      store.setState({ phase: { kind: 'downloading', percent: null } });
      try {
        await beforeInstall();
        await install((message) =>
          store.setState({
            phase: message.type === 'installing' ? { kind: 'installing' } : { kind: 'downloading', percent: downloadPercent(message.received, message.total) },
          }),
        );
      } catch (error) {
        // The connection dropped while installing: the program is restarting.
        if (store.getState().phase.kind === 'installing' && disconnected()) comeBack();
        else store.setState({ phase: { kind: 'failed', message: errorText(error) } });
      }
    },
    dismiss(): void {
      store.setState((state) => ({ dismissed: state.update?.version ?? state.dismissed }));
    },
  };
}

export type UpdateNotice = ReturnType<typeof createUpdateNotice>;
