// Pieces of the page that the first screen does not show (the terminal, the
// Markdown renderer, the code viewer, the board, the settings, the side panels
// and dialogs) come in their own chunks of the bundle, loaded the first time
// one is drawn; until it arrives the fallback stands in its place.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';

const RETRY_MS = 1000;

// A chunk that cannot be fetched now (a served page whose back end is away)
// is asked for again until it comes: the fallback holds its place meanwhile,
// where a failed load would take the whole page down.
async function loadRetrying<T>(load: () => Promise<T>): Promise<T> {
  for (;;) {
    try {
      return await load();
    } catch {
      await new Promise((resolve) => setTimeout(resolve, RETRY_MS));
    }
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
