// Pieces of the page that the first screen does not show (the terminal, the
// Markdown renderer, the code viewer, the board, the settings, the side panels
// and dialogs) come in their own chunks of the bundle, loaded the first time
// one is drawn; until it arrives the fallback stands in its place.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';

const RETRY_MS = 1000;

// How many views wait for a chunk the program did not send, so that the page
// can say why what the user opened does not show yet.
let waiting = 0;
const waitingListeners = new Set<() => void>();
const waitingBy = (change: number) => {
  waiting += change;
  waitingListeners.forEach((listener) => listener());
};
export const viewsWaiting = (): boolean => waiting > 0;
export function onViewsWaiting(listener: () => void): () => void {
  waitingListeners.add(listener);
  return () => void waitingListeners.delete(listener);
}

// A chunk that cannot be fetched now (a served page whose back end is away)
// is asked for again until it comes: the fallback holds its place meanwhile,
// where a failed load would take the whole page down.
async function loadRetrying<T>(load: () => Promise<T>): Promise<T> {
  let failed = false;
  try {
    for (;;) {
      try {
        return await load();
      } catch {
        if (!failed) waitingBy(1);
        failed = true;
        await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
      }
    }
  } finally {
    if (failed) waitingBy(-1);
  }
}

export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: (props: P) => ReactNode = () => null,
): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await loadRetrying(load) })) as unknown as ComponentType<P>;
  return function LazyView(props: P) {
    return (
      <Suspense fallback={fallback(props)}>
        <Loaded {...props} />
      </Suspense>
    );
  };
}
