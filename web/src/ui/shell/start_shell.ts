// What the shell starts when the application is first shown; the returned
// function stops all of it.
import { closeWindow, isShell, onCloseRequested, pageReady } from '../../core/bridge';
import { syncGraph } from '../../core/actions/graph_sync';
import { copyInstance, pasteInstance } from '../../core/actions/instance_clipboard';
import { removeInstance } from '../../core/actions/instance_removal';
import { agent_snapshot } from '../../core/commands/agents';
import { default_directory } from '../../core/commands/terminals';
import { errorText } from '../../core/error_text';
import { onAgentEvent } from '../../core/events';
import { createAutosave, mirrorWrite, snapshot_save } from '../../core/model/persistence';
import { snapshotFromState } from '../../core/model/snapshot';
import type { InstanceData } from '../../core/model/types';
import { addAgentEvent, PERSISTED_FIELDS, updateInstanceData, type AppStore } from '../../core/state/app_store';
import { onBus } from '../event_bus';
import { applyTheme } from './apply_theme';
import { handleShellKey } from './shell_keys';

export function startShell(store: AppStore): () => void {
  const stops: (() => void)[] = [];
  const onWindow = <K extends keyof WindowEventMap>(type: K, handler: (event: WindowEventMap[K]) => void) => {
    window.addEventListener(type, handler);
    stops.push(() => window.removeEventListener(type, handler));
  };

  const { theme, accent } = store.getState();
  applyTheme(theme, accent);
  stops.push(
    store.subscribe((state, previous) => {
      if (state.theme !== previous.theme || state.accent !== previous.accent) applyTheme(state.theme, state.accent);
    }),
  );

  stops.push(onAgentEvent((event) => addAgentEvent(store, event)));
  if (isShell) {
    stops.push(syncGraph(store));
    agent_snapshot()
      .then((snapshot) => store.setState({ agentHistory: snapshot.history }))
      // Sessions keep their own state; without the kept history the panel starts empty.
      .catch(() => {});
  }

  onWindow('focus', () => store.setState({ windowFocused: true }));
  onWindow('blur', () => store.setState({ windowFocused: false }));

  const currentSnapshot = () => snapshotFromState(store.getState());
  const autosave = createAutosave(
    () => snapshot_save(currentSnapshot()),
    (error) => store.setState({ toast: `Não foi possível salvar os workspaces: ${errorText(error)}` }),
  );
  stops.push(autosave.stop);
  stops.push(
    store.subscribe((state, previous) => {
      if (PERSISTED_FIELDS.some((field) => state[field] !== previous[field])) autosave.changed();
    }),
  );
  // The mirror keeps what the page held; a change still waiting for its save is
  // sent now rather than lost with the page.
  const pageLeaving = () => {
    mirrorWrite(currentSnapshot());
    autosave.flush();
  };
  onWindow('pagehide', pageLeaving);
  // Closing the window saves first; when that fails the window stays, and the
  // back end lets the next close through without asking again.
  stops.push(
    onCloseRequested(() => {
      autosave.stop();
      snapshot_save(currentSnapshot())
        .then(closeWindow)
        .catch((error) =>
          store.setState({
            toast: `Não foi possível salvar antes de fechar: ${errorText(error)}. Feche novamente para sair sem salvar.`,
          }),
        );
    }),
  );
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') pageLeaving();
  };
  document.addEventListener('visibilitychange', onVisibility);
  stops.push(() => document.removeEventListener('visibilitychange', onVisibility));

  if (isShell) {
    default_directory()
      .then((home) => store.setState({ home }))
      .catch((error) => store.setState({ toast: errorText(error) }));
  }

  onWindow('keydown', (event) => handleShellKey(store, event));

  stops.push(
    onBus<{ id: string; coordinated: boolean }>('mode', ({ id, coordinated }) =>
      updateInstanceData(store, id, { coordinated }),
    ),
    onBus<{ id: string } & Partial<InstanceData>>('settings', ({ id, ...settings }) =>
      updateInstanceData(store, id, settings),
    ),
    onBus<string>('remove', (id) => void removeInstance(store, id)),
    onBus<string>('copy-terminal', (id) => {
      if (copyInstance(store, id))
        store.setState({ toast: 'Terminal copiado. Abra o workspace de destino e pressione Ctrl+V no canvas.' });
    }),
    onBus<string>('duplicate-terminal', (id) => {
      if (copyInstance(store, id)) pasteInstance(store);
    }),
    onBus<string>('edit', (id) => {
      const workspace = store.getState().workspaces.find((entry) => entry.id === store.getState().active);
      if (workspace?.nodes.some((node) => node.id === id))
        store.setState({ modal: { kind: 'instance', workspaceId: workspace.id, instanceId: id } });
    }),
  );

  // Events held by the back end until now may flow: every listener is in place.
  pageReady();
  return () => stops.forEach((stop) => stop());
}
