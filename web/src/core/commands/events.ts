// Subscriptions to the back end's events. kestrova-agent and kestrova-browser
// have one shared listener each; the other events get one listener per
// subscriber. Outside Kestrova every subscription is a no-op.
import { isShell, listen } from './bridge';
import type { UnstoredSecrets } from './storage';

export type Unsubscribe = () => void;

// kestrova-agent's payload.
export interface AgentEvent {
  id: string;
  time: number;
  kind: string;
  instanceId: string;
  linkId?: string | null;
  payload: Record<string, unknown>;
  // The back end's number for it, from 1 up in the order it is sent; 0 on the
  // copies it keeps.
  seq?: number;
}

// One bridge listener, registered on the first subscription and never removed;
// every payload goes to each member in subscription order.
function sharedListener<T>(event: string) {
  const members = new Set<(payload: T) => void>();
  let registered = false;
  const register = () => {
    if (registered || !isShell()) return;
    listen<T>(event, (payload) => [...members].forEach((member) => member(payload)));
    registered = true;
  };
  return {
    register,
    subscribe(handler: (payload: T) => void): Unsubscribe {
      if (!isShell()) return () => {};
      register();
      // A fresh function per subscription, so one handler may join twice.
      const member = (payload: T) => handler(payload);
      members.add(member);
      return () => void members.delete(member);
    },
  };
}

const agentListener = sharedListener<AgentEvent>('kestrova-agent');
const browserListener = sharedListener<unknown>('kestrova-browser');

export const onAgentEvent = (handler: (event: AgentEvent) => void): Unsubscribe => agentListener.subscribe(handler);
export const onBrowserEvent = (handler: (payload: unknown) => void): Unsubscribe =>
  browserListener.subscribe(handler);

// agent_start waits for this, so a session's first events are never missed.
export const agentListenerReady = agentListener.register;

function ownListener<T>(event: string) {
  return (handler: (payload: T) => void): Unsubscribe => (isShell() ? listen<T>(event, (payload) => handler(payload)) : () => {});
}

export const onApiEvent = ownListener<unknown>('kestrova-api');
export const onDockerEvent = ownListener<unknown>('kestrova-docker');
export const onCodeEvent = ownListener<{ card: string; kind: string; path: string; line: number }>('kestrova-code');
export const onBoardEvent = ownListener<unknown>('kestrova-board');
// A path the user chose in a file dialog just before the page was loaded again.
export const onDialogKept = ownListener<{ title: string; path: string }>('kestrova-dialog');
export const onLogEvent = ownListener<unknown>('kestrova-log');
// An instance's terminal started or was taken up by a page (running), or ended.
export const onTerminalsEvent = ownListener<{ id: string; running: boolean }>('kestrova-terminals');
// Another save of the workspaces landed as `revision`.
// replaced: marks of values of other pages that the save replaced.
export const onWorkspacesEvent = ownListener<{ revision: number; replaced?: string[] }>('kestrova-workspaces');
// The file that keeps the cards' secrets while the system keyring cannot,
// each time it comes (a path) or goes (null).
export const onSecretsFileEvent = ownListener<{ file: string | null }>('kestrova-secrets');
// After each time the back end brought the keyring in line with a save: the
// cards whose secrets it has not taken yet.
export const onCardSecretsEvent = ownListener<UnstoredSecrets>('kestrova-card-secrets');
// The system keyring answers again after a question to it went unanswered.
export const onKeyringAnswersEvent = ownListener<{ answers: true }>('kestrova-keyring');
export const onAssistantEvent = ownListener<{ workspace: string; kind: string; payload: unknown }>(
  'kestrova-assistant',
);
export const onAssistantRequest = ownListener<{ id: string; workspace: string; action: string; args: unknown }>(
  'kestrova-assistant-request',
);
