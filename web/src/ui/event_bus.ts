// The page-internal bus between components that are not parent and child:
// window events named "kestrova:<name>" with one detail value.
export type BusName =
  | 'settings'
  | 'conversation-reset'
  | 'mode'
  | 'duplicate-terminal'
  | 'copy-terminal'
  | 'open-session'
  | 'open-code'
  | 'run-schedule'
  | 'insert-prompt'
  | 'reset'
  | 'remove'
  | 'edit';

export function emitBus(name: BusName, detail: unknown): void {
  window.dispatchEvent(new CustomEvent(`kestrova:${name}`, { detail }));
}

export function onBus<T>(name: BusName, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(`kestrova:${name}`, listener);
  return () => window.removeEventListener(`kestrova:${name}`, listener);
}
