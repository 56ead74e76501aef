// A plugin turned on or off in the active workspace. A card kind's: on adds
// the list with its first card; off removes the list, after a warning when
// cards would go with it. Git's is a workspace setting.
import { cardKind, cardsOf } from '../model/cards';
import type { CardListName, Workspace } from '../model/types';
import { showToast } from '../notifications/toasts';
import { activeWorkspace, updateWorkspace, type AppStore } from '../state/app_store';
import { addCard, stopCard, type CardStop } from './card_actions';

// How long the warning about cards that would go stays a confirmation.
export const PLUGIN_CONFIRM_MS = 6_000;

const withoutList = (workspace: Workspace, list: CardListName): Workspace => {
  const { [list]: _dropped, ...rest } = workspace;
  return rest as Workspace;
};

export function setCardPlugin(store: AppStore, list: CardListName, on: boolean, stop?: CardStop, now = Date.now()): void {
  const state = store.getState();
  const workspace = activeWorkspace(state);
  const { plural } = cardKind(list);
  const confirm = state.pluginConfirm;
  // Any other press asks for the warning again.
  store.setState({ pluginConfirm: null });
  if (on) {
    store.setState({ catalogueOpen: false });
    addCard(store, list);
    return;
  }
  const cards = cardsOf(workspace, list);
  const confirmed = confirm?.list === list && confirm.workspaceId === workspace.id && now < confirm.until;
  if (cards.length && !confirmed) {
    const what = cards.length === 1 ? 'o card' : `os ${cards.length} cards`;
    store.setState({ pluginConfirm: { workspaceId: workspace.id, list, until: now + PLUGIN_CONFIRM_MS } });
    showToast(store, `Desativar ${plural} apaga ${what} deste workspace. Clique em Desativar de novo para confirmar.`, 'warning');
    return;
  }
  cards.forEach((card) => stopCard(stop, card.id));
  updateWorkspace(store, workspace.id, (current) => withoutList(current, list));
  if (cards.length) store.setState({ selectedCard: null });
  showToast(store, `${plural} removidos de ${workspace.name}.`);
}

// Only `enabled` changes: the IDE and AI commit choices stay for the next time.
export function setGitPlugin(store: AppStore, on: boolean): void {
  const workspace = activeWorkspace(store.getState());
  store.setState({ pluginConfirm: null });
  updateWorkspace(store, workspace.id, (current) => ({ ...current, git: { ...current.git, enabled: on } }));
  showToast(store, on ? `Git ativado em ${workspace.name}. Ele aparece no canto superior direito.` : `Git desativado em ${workspace.name}.`);
}
