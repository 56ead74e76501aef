// Pieces of the page that the first screen does not show (the terminal, the
// Markdown renderer, the code viewer, the board, the settings, the side panels
// and dialogs) come in their own chunks of the bundle, loaded the first time
// one is drawn; until it arrives the fallback stands in its place.
import { lazy, Suspense, type ComponentType, type ReactNode } from 'react';

export function lazyView<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: (props: P) => ReactNode = () => null,
): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await load() })) as unknown as ComponentType<P>;
  return function LazyView(props: P) {
    return (
      <Suspense fallback={fallback(props)}>
        <Loaded {...props} />
      </Suspense>
    );
  };
}
