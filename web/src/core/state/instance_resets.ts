// Telling an instance's views that its conversation or its session started
// over, from wherever that happened.
import { NO_CONVERSATION, type KeptConversation } from '../agent/conversation_take';
import type { AppState, AppStore } from './app_store';

const bumped = (counts: Record<string, number>, instanceId: string) => ({
  ...counts,
  [instanceId]: (counts[instanceId] ?? 0) + 1,
});

// `kept`: what the conversation starts from, for a session taken up after the
// page loaded again or its connection came back.
export function resetConversation(store: AppStore, instanceId: string, kept: KeptConversation = NO_CONVERSATION): void {
  store.setState((state) => ({
    conversationResets: bumped(state.conversationResets, instanceId),
    keptConversations: { ...state.keptConversations, [instanceId]: kept },
  }));
}

export const keptConversation = (state: AppState, instanceId: string): KeptConversation =>
  state.keptConversations[instanceId] ?? NO_CONVERSATION;

export function resetSession(store: AppStore, instanceId: string): void {
  store.setState((state) => ({ sessionResets: bumped(state.sessionResets, instanceId) }));
}

function onReset(
  store: AppStore,
  counts: (state: AppState) => Record<string, number>,
  instanceId: string,
  handler: (state: AppState) => void,
) {
  return store.subscribe((state, previous) => {
    if (counts(state)[instanceId] !== counts(previous)[instanceId]) handler(state);
  });
}

// Each returns the unsubscribe function.
export const onConversationReset = (
  store: AppStore,
  instanceId: string,
  handler: (kept: KeptConversation) => void,
): (() => void) =>
  onReset(store, (state) => state.conversationResets, instanceId, (state) => handler(keptConversation(state, instanceId)));
export const onSessionReset = (store: AppStore, instanceId: string, handler: () => void): (() => void) =>
  onReset(store, (state) => state.sessionResets, instanceId, () => handler());
