// Sends the coordinator graph whenever its text changes: moving a node or
// editing a note changes nothing the coordinator sees, so nothing is sent.
import { agent_configure } from '../commands/agents';
import { buildGraph } from './coordinator_graph';
import { showFailure } from '../notifications/toasts';
import type { AppState, AppStore } from '../state/app_store';

const graphText = (state: AppState) => JSON.stringify(buildGraph(state.workspaces, state.global, state.accounts));

// Sends the current graph at once, then on every change; returns the unsubscribe.
export function syncGraph(store: AppStore): () => void {
  let sent = '';
  const sendIfChanged = (state: AppState) => {
    const text = graphText(state);
    if (text === sent) return;
    sent = text;
    // A failure keeps the back end on its previous graph; the error shows unchanged.
    agent_configure(JSON.parse(text)).catch((error) => showFailure(store, error));
  };
  sendIfChanged(store.getState());
  return store.subscribe((state, previous) => {
    if (state.workspaces !== previous.workspaces || state.global !== previous.global || state.accounts !== previous.accounts)
      sendIfChanged(state);
  });
}
