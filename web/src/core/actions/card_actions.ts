// Cards on the canvas: added from the "Plugins" menu, moved, resized, edited,
// linked to instances and removed, each applied to the interface state.
import { isShell } from '../commands/bridge';
import { cardNodeId, cardOfNodeId, newCard } from '../model/cards';
import { cardChanged, cardLink, cardMoved, cardResized, workspaceWithCard, workspaceWithoutCard } from '../model/card_changes';
import type { CardAnchor, CardListName, Point, Size } from '../model/types';
import { showToast } from '../notifications/toasts';
import { scheduleApiLink } from '../schedules/schedule_api_link';
import { activeWorkspace, requestFocus, updateWorkspace, type AppStore } from '../state/app_store';

// What the back end runs for a card (a log follower, a browser) stopped as the
// card goes; its failure changes nothing.
export type CardStop = (cardId: string) => Promise<unknown>;

export function stopCard(stop: CardStop | undefined, cardId: string): void {
  if (stop && isShell()) stop(cardId).catch(() => {});
}

// A new card of the list in the active workspace, its panel open and the canvas on it.
export function addCard(store: AppStore, list: CardListName): void {
  const workspace = activeWorkspace(store.getState());
  const card = newCard(workspace, list);
  updateWorkspace(store, workspace.id, (current) => workspaceWithCard(current, list, card));
  store.setState({ selectedCard: { list, id: card.id }, selectedLink: null, memoryPanelOpen: false });
  requestFocus(store, cardNodeId(list, card.id));
}

export function moveCard(store: AppStore, workspaceId: string, list: CardListName, id: string, position: Point): void {
  updateWorkspace(store, workspaceId, (workspace) => cardMoved(workspace, list, id, position));
}

export function resizeCard(store: AppStore, workspaceId: string, list: CardListName, id: string, size: Size): void {
  updateWorkspace(store, workspaceId, (workspace) => cardResized(workspace, list, id, size));
}

export function changeCard(store: AppStore, workspaceId: string, list: CardListName, id: string, patch: Record<string, unknown>): void {
  updateWorkspace(store, workspaceId, (workspace) => cardChanged(workspace, list, id, patch));
}

export function linkCard(
  store: AppStore,
  workspaceId: string,
  list: CardListName,
  cardId: string,
  instanceId: string,
  anchor: CardAnchor,
): void {
  const workspace = store.getState().workspaces.find((entry) => entry.id === workspaceId);
  if (!workspace) return;
  const outcome = cardLink(workspace, list, cardId, instanceId, anchor);
  if (outcome.workspace !== workspace) updateWorkspace(store, workspaceId, () => outcome.workspace);
  if (outcome.select) store.setState({ selectedCard: { list, id: cardId }, selectedLink: null });
  if (outcome.notice) showToast(store, outcome.notice, 'warning');
}

export function removeCard(store: AppStore, workspaceId: string, list: CardListName, id: string, stop?: CardStop): void {
  stopCard(stop, id);
  updateWorkspace(store, workspaceId, (workspace) => workspaceWithoutCard(workspace, list, id));
  store.setState({ selectedCard: null });
}

// A schedule card joined with an API card, in either direction: the schedule
// requests from it and its panel opens.
export function linkCards(store: AppStore, workspaceId: string, source: string, target: string): void {
  const ends = [cardOfNodeId(source), cardOfNodeId(target)];
  const schedule = ends.find((end) => end?.list === 'schedules');
  const api = ends.find((end) => end?.list === 'apis');
  const workspace = store.getState().workspaces.find((entry) => entry.id === workspaceId);
  if (!schedule || !api || !workspace) return;
  const outcome = scheduleApiLink(workspace, schedule.id, api.id);
  if (outcome.notice) {
    showToast(store, outcome.notice, 'warning');
    return;
  }
  updateWorkspace(store, workspaceId, () => outcome.workspace);
  store.setState({ selectedCard: schedule, selectedLink: null });
}
