// Telling an instance's views that its conversation or its session started
// over, from wherever that happened.
import type { AppState, AppStore } from './app_store';

const bumped = (counts: Record<string, number>, instanceId: string) => ({
  ...counts,
  [instanceId]: (counts[instanceId] ?? 0) + 1,
});

export function resetConversation(store: AppStore, instanceId: string): void {
  store.setState((state) => ({ conversationResets: bumped(state.conversationResets, instanceId) }));
}

export function resetSession(store: AppStore, instanceId: string): void {
  store.setState((state) => ({ sessionResets: bumped(state.sessionResets, instanceId) }));
}

function onReset(store: AppStore, counts: (state: AppState) => Record<string, number>, instanceId: string, handler: () => void) {
  return store.subscribe((state, previous) => {
    if (counts(state)[instanceId] !== counts(previous)[instanceId]) handler();
  });
}

// Each returns the unsubscribe function.
export const onConversationReset = (store: AppStore, instanceId: string, handler: () => void): (() => void) =>
  onReset(store, (state) => state.conversationResets, instanceId, handler);
export const onSessionReset = (store: AppStore, instanceId: string, handler: () => void): (() => void) =>
  onReset(store, (state) => state.sessionResets, instanceId, handler);
