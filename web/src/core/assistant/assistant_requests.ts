// The shell's side of the assistant's workspace operations: every request is
// claimed, run on the current workspaces, merged into them, and answered,
// strictly one after another.
import { isShell } from '../commands/bridge';
import { agent_stop } from '../commands/agents';
import { assistant_claim, assistant_reply } from '../commands/assistant_memory';
import { browser_stop } from '../commands/cards';
import { terminal_close } from '../commands/terminals';
import { errorText } from '../error_text';
import { onAssistantRequest, type Unsubscribe } from '../commands/events';
import { historyKey, type KeyValueStore } from '../model/local_store';
import type { Workspace } from '../model/types';
import { requestFocus, type AppStore } from '../state/app_store';
import { resetSession } from '../state/instance_resets';
import type { AssistantRequest, OperationOutcome } from './assistant_operations';

export const assistant_request_subscribe = (handler: (request: AssistantRequest) => void): Unsubscribe =>
  onAssistantRequest(handler);

// The workspaces the operation changed or made replace theirs; new ones go last.
function merged(current: Workspace[], given: Workspace[], outcome: OperationOutcome): Workspace[] {
  const changed = outcome.workspaces.filter((workspace) => !given.includes(workspace));
  const next = current.map((workspace) => changed.find((entry) => entry.id === workspace.id) ?? workspace);
  return [...next, ...changed.filter((workspace) => !current.some((entry) => entry.id === workspace.id))];
}

async function performed(store: AppStore, request: AssistantRequest): Promise<OperationOutcome> {
  // The operations' code comes with the first request, not with the first screen.
  const { assistant_operation_run } = await import('./assistant_operations');
  const run = () => {
    const given = store.getState().workspaces;
    return { given, outcome: assistant_operation_run(given, request, store.getState().home) };
  };
  let { given, outcome } = run();
  const stopping = outcome.effects.filter((effect) => effect.type !== 'stop-browser').map((effect) => effect.id);
  if (stopping.length > 0) {
    if (isShell()) await Promise.all(stopping.flatMap((id) => [terminal_close(id), agent_stop(id)]));
    // The sessions are gone; the operation runs again on what is there now.
    ({ given, outcome } = run());
  }
  store.setState((state) => ({ workspaces: merged(state.workspaces, given, outcome) }));
  return outcome;
}

function applyEffects(store: AppStore, storage: KeyValueStore | null, outcome: OperationOutcome): void {
  for (const effect of outcome.effects) {
    if (effect.type === 'restart') resetSession(store, effect.id);
    else if (effect.type === 'remove') {
      try {
        storage?.removeItem(historyKey(effect.id));
      } catch {
        // Only the composer's history stays behind.
      }
    } else if (isShell()) void browser_stop(effect.id).catch(() => {});
  }
}

async function handle(store: AppStore, storage: KeyValueStore | null, request: AssistantRequest): Promise<void> {
  try {
    if (!(await assistant_claim(request.id))) return;
  } catch {
    return; // the back end gives the assistant its time-out answer
  }
  try {
    const outcome = await performed(store, request);
    applyEffects(store, storage, outcome);
    const focus = outcome.focus;
    if (focus && store.getState().active === request.workspace) setTimeout(() => requestFocus(store, focus), 0);
    await assistant_reply(request.id, outcome.result ?? null);
  } catch (error) {
    await assistant_reply(request.id, null, errorText(error)).catch(() => {});
  }
}

// The per-request handler the shell subscribes: each request waits for the one before.
export function assistantRequestHandler(store: AppStore, storage: KeyValueStore | null): (request: AssistantRequest) => void {
  let queue = Promise.resolve();
  return (request) => {
    queue = queue.then(() => handle(store, storage, request)).catch(() => {});
  };
}
