// What the user has open on something another page removed (a dialog on its
// workspace or instance, the panel of its card), closed as the page takes
// that state, with one line that says why.
import { cardNamed, cardsOf } from '../model/cards';
import { nameOf } from '../model/snapshot_rebase';
import type { WorkspaceSnapshot } from '../model/types';
import type { AppState, ViewState } from '../state/app_store';

export interface ClosedViews {
  view: Partial<ViewState>;
  notice: string | null;
}

export function viewsOfRemoved(state: AppState, taken: WorkspaceSnapshot): ClosedViews {
  const kept = (id: string) => taken.workspaces.find((workspace) => workspace.id === id);
  const named = (id: string) => nameOf(state.workspaces.find((workspace) => workspace.id === id), 'workspaces');
  const view: Partial<ViewState> = {};
  const notices: string[] = [];
  const { modal, deleteTarget, menu, selectedCard } = state;
  if (modal && modal.kind !== 'workspace') {
    const workspace = kept(modal.workspaceId);
    const instance = modal.kind === 'instance' && modal.instanceId;
    if (!workspace) {
      view.modal = null;
      notices.push(`Outra página removeu o workspace ${named(modal.workspaceId)}; o diálogo aberto nele foi fechado sem salvar.`);
    } else if (instance && !workspace.nodes.some((node) => node.id === instance)) {
      const was = state.workspaces.find((entry) => entry.id === modal.workspaceId)?.nodes.find((node) => node.id === instance);
      view.modal = null;
      notices.push(`Outra página removeu a instância ${nameOf(was, 'nodes')}; o diálogo dela foi fechado sem salvar.`);
    }
  }
  if (deleteTarget && !kept(deleteTarget)) {
    view.deleteTarget = null;
    notices.push(`Outra página já excluiu o workspace ${named(deleteTarget)}.`);
  }
  if (menu && !kept(menu.workspaceId)) view.menu = null;
  const shown = kept(state.active);
  if (selectedCard && shown && !cardsOf(shown, selectedCard.list).some((card) => card.id === selectedCard.id)) {
    const active = state.workspaces.find((workspace) => workspace.id === state.active);
    const card = active && cardsOf(active, selectedCard.list).find((entry) => entry.id === selectedCard.id);
    view.selectedCard = null;
    notices.push(`Outra página removeu ${cardNamed(card, selectedCard.list)}; o painel dele foi fechado sem guardar o que estava digitado nele.`);
  }
  return { view, notice: notices.length > 0 ? notices.join(' ') : null };
}
