// The commands of an instance node: its options menu, its header and footer
// buttons.
import { isShell } from '../commands/bridge';
import { copyInstance, pasteInstance } from '../actions/instance_clipboard';
import { removeInstance } from '../actions/instance_removal';
import { showToast } from '../notifications/toasts';
import { updateInstanceData, type AppState } from '../state/app_store';
import { always, type PageCommand } from './page_command';

export interface InstanceTarget {
  readonly instanceId: string;
  // The text the user selected in the node, for copying it.
  readonly selection?: () => string;
}

const instanceCommand = <const Name extends string>(command: PageCommand<Name, InstanceTarget>) => command;

const instanceData = (state: AppState, instanceId: string) =>
  state.workspaces.flatMap((workspace) => workspace.nodes).find((node) => node.id === instanceId)?.data;

export const copySelection = instanceCommand({
  name: 'copy-selection',
  label: 'Copiar seleção',
  available: always,
  perform({ clipboard }, { selection }) {
    const text = selection?.() ?? '';
    if (!text) throw new Error('Selecione o texto que deseja copiar.');
    return clipboard.writeText(text).catch(() => {
      throw new Error('Não foi possível copiar a seleção.');
    });
  },
});

export const editInstance = instanceCommand({
  name: 'edit-instance',
  label: 'Editar configurações',
  available: always,
  // Only an instance of the workspace on screen is edited.
  perform({ store }, { instanceId }) {
    const { workspaces, active } = store.getState();
    const workspace = workspaces.find((entry) => entry.id === active);
    if (workspace?.nodes.some((node) => node.id === instanceId))
      return { modal: { kind: 'instance', workspaceId: workspace.id, instanceId } };
  },
});

export const duplicateInstance = instanceCommand({
  name: 'duplicate-instance',
  label: 'Duplicar terminal',
  title: 'Cria outro terminal com as mesmas configurações, sem as ligações',
  available: always,
  perform({ store }, { instanceId }) {
    if (copyInstance(store, instanceId)) pasteInstance(store);
  },
});

export const copyInstanceCommand = instanceCommand({
  name: 'copy-instance',
  label: 'Copiar terminal',
  title: 'Cole com Ctrl+V no canvas deste ou de outro workspace',
  available: always,
  perform({ store }, { instanceId }) {
    if (copyInstance(store, instanceId))
      showToast(store, 'Terminal copiado. Abra o workspace de destino e pressione Ctrl+V no canvas.');
  },
});

// Sessions run only inside Kestrova.
export const openSession = instanceCommand({
  name: 'open-session',
  label: 'Abrir sessão',
  available: isShell,
  perform({ sessions }, { instanceId }) {
    void sessions.open(instanceId);
  },
});

export const stopSession = instanceCommand({
  name: 'stop-session',
  label: 'Encerrar sessão',
  available: isShell,
  perform({ sessions }, { instanceId }) {
    void sessions.stop(instanceId);
  },
});

export const removeInstanceCommand = instanceCommand({
  name: 'remove-instance',
  label: 'Remover terminal',
  title: 'Encerra a sessão e remove o terminal e suas ligações',
  available: always,
  perform({ store, storage }, { instanceId }) {
    void removeInstance(store, instanceId, storage);
  },
});

export const toggleCoordinated = instanceCommand({
  name: 'toggle-coordinated',
  label: 'Alternar modo da sessão',
  title: 'Alternar entre conversa direta (fora das ligações) e sessão coordenada',
  available: always,
  perform({ store }, { instanceId }) {
    const data = instanceData(store.getState(), instanceId);
    if (data) updateInstanceData(store, instanceId, { coordinated: !data.coordinated });
  },
});
