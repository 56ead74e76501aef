// What the shell starts when the application is first shown; the returned
// function stops all of it.
import { closeWindow, connectionState, isShell, KEPT_OFFLINE, onCloseRequested, onReconnect, pageReady } from '../../core/commands/bridge';
import { openCode } from '../../core/actions/code_actions';
import { askFolderSummaries } from '../../core/actions/folder_actions';
import { assistant_request_subscribe, assistantRequestHandler } from '../../core/assistant/assistant_requests';
import { syncGraph } from '../../core/actions/graph_sync';
import { agent_snapshot } from '../../core/commands/agents';
import { stillRunning } from '../../core/instance/still_running';
import { default_directory } from '../../core/commands/terminals';
import { errorText } from '../../core/error_text';
import {
  onAgentEvent,
  onCardSecretsEvent,
  onCodeEvent,
  onDialogKept,
  onKeyringAnswersEvent,
  onWorkspacesEvent,
} from '../../core/commands/events';
import { flushHeldEdits } from '../../core/model/pending_edits';
import {
  AUTOSAVE_DELAY_MS,
  createAutosave,
  mirrorWrite,
} from '../../core/state/persistence';
import { cardSecretsHeard } from '../../core/actions/card_secrets_fetch';
import { afterKeyringOpened } from '../../core/actions/card_secrets_retry';
import { cardSecretsText } from '../../core/model/card_secrets';
import { keyringAnswered } from '../../core/model/secrets_file';
import { cardSecretStatus, onCardSecretStatusChange } from '../../core/model/card_secret_status';
import { vaultName } from '../../core/platform';
import { counted } from '../../core/text';
import { snapshotFromState } from '../../core/model/snapshot';
import { dismissToast, showFailure, showToast } from '../../core/notifications/toasts';
import type { PageContext } from '../../core/page/page_context';
import { addAgentEvent, PERSISTED_FIELDS } from '../../core/state/app_store';
import { tourSeen } from '../../core/tour/tour';
import { applyTheme } from './apply_theme';
import { startScheduleRunner } from './schedule_runner_start';
import { handleShellKey } from './shell_keys';
import { typingPauseLeft, watchTyping } from './typing_pause';

export function startShell(page: PageContext): () => void {
  const { store, saveSnapshot, storage } = page;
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

  let stopped = false;
  stops.push(() => (stopped = true));
  void tourSeen(storage).then((seen) => {
    if (!seen && !stopped) store.setState({ settingsOpen: false, tourOpen: true });
  });

  stops.push(onAgentEvent((event) => addAgentEvent(store, event)));
  stops.push(
    onDialogKept(({ title, path }) =>
      showToast(store, `A página recarregou logo depois de “${title}”. O caminho escolhido foi ${path}; escolha-o de novo para usá-lo.`),
    ),
  );
  stops.push(startScheduleRunner(page));
  if (isShell()) {
    stops.push(syncGraph(store));
    const snapshot = agent_snapshot();
    // Sessions keep their own state; without the kept history the panel starts
    // empty, and without the running list a click takes a running one up.
    snapshot.then((taken) => store.setState({ agentHistory: taken.history })).catch(() => {});
    stillRunning(snapshot)
      .then((running) => store.setState({ stillRunning: running }))
      .catch(() => {});
  }

  if (isShell()) {
    askFolderSummaries(store, true);
    stops.push(
      store.subscribe((state, previous) => {
        if (state.workspaces !== previous.workspaces) askFolderSummaries(store, true);
      }),
    );
    onWindow('focus', () => askFolderSummaries(store, false));
  }
  // An agent opened a file of a code card: its workspace comes forward with the viewer there.
  stops.push(
    onCodeEvent((event) => {
      if (event.kind === 'open') openCode(store, event.card, event.path, event.line);
    }),
  );

  // The workspace assistant's operations, carried out one at a time.
  stops.push(assistant_request_subscribe(assistantRequestHandler(store, storage)));

  onWindow('focus', () => store.setState({ windowFocused: true }));
  onWindow('blur', () => store.setState({ windowFocused: false }));

  const currentSnapshot = () => snapshotFromState(store.getState());
  // A save that changes a card's secret waits for a pause in typing (see typing_pause).
  stops.push(watchTyping());
  let sentSecrets = cardSecretsText(currentSnapshot());
  // Without a connection the change waits in the page: it is saved as the connection comes back.
  const autosave = createAutosave(
    () => {
      sentSecrets = cardSecretsText(currentSnapshot());
      return saveSnapshot({ whenChanged: true });
    },
    (error) =>
      connectionState() === 'connected'
        ? showFailure(store, error, 'Não foi possível salvar os workspaces')
        : showToast(store, KEPT_OFFLINE, 'warning'),
    AUTOSAVE_DELAY_MS,
    () => (cardSecretsText(currentSnapshot()) === sentSecrets ? 0 : typingPauseLeft()),
  );
  stops.push(autosave.stop);
  // What each step of the back end left out of the keyring, whichever page saved.
  stops.push(onCardSecretsEvent((status) => cardSecretsHeard(store, status)));
  // The keyring answers again after it did not: what waited on it is read, unasked.
  stops.push(
    onKeyringAnswersEvent(() => {
      keyringAnswered();
      void afterKeyringOpened(store);
    }),
  );
  // Another page's save landed: this page takes it, its own change on top;
  // after a dropped connection, whatever it may have missed meanwhile (a take
  // cut short by the connection going is made again then).
  const takeStored = (revision?: number, replaced?: string[]) =>
    void page
      .storedChanged(revision, replaced)
      .catch((error) => connectionState() === 'connected' && showFailure(store, error, 'Não foi possível trazer as mudanças de outra página'));
  stops.push(onWorkspacesEvent(({ revision, replaced }) => takeStored(revision, replaced)));
  // Back on a connection: what the page missed is taken, and what it could
  // not save meanwhile is saved.
  if (isShell())
    stops.push(
      onReconnect(() => {
        takeStored();
        autosave.changed();
      }),
    );
  stops.push(
    store.subscribe((state, previous) => {
      if (PERSISTED_FIELDS.some((field) => state[field] !== previous[field])) autosave.changed();
    }),
  );
  // The mirror keeps what the page held; a change still waiting for its save is
  // sent now rather than lost with the page, also while a save is on its way.
  const pageLeaving = () => {
    flushHeldEdits();
    mirrorWrite(currentSnapshot(), storage);
    autosave.stop();
    saveSnapshot({ whenChanged: true, leaving: true }).catch(() => {});
  };
  onWindow('pagehide', pageLeaving);
  // Closing the window saves first; when that fails, or leaves a card's
  // secrets out of the keyring, the window stays, and the back end lets the
  // next close through without asking again. The word on the secrets stays
  // until the user closes it, or the keyring takes them.
  let secretsLeft: number | undefined;
  stops.push(
    onCardSecretStatusChange(() => {
      if (secretsLeft === undefined || cardSecretStatus().unstored.size > 0) return;
      dismissToast(store, secretsLeft);
      secretsLeft = undefined;
    }),
  );
  stops.push(
    onCloseRequested(() => {
      flushHeldEdits();
      autosave.stop();
      saveSnapshot({ closing: true })
        .then(() => {
          const unstored = cardSecretStatus().unstored;
          if (unstored.size === 0) return closeWindow();
          const vault = vaultName().short;
          secretsLeft = showToast(
            store,
            `As senhas e os tokens de ${counted(unstored.size, 'card', 'cards')} não foram guardados no ${vault}: ${[...unstored.values()][0] || 'ele não os aceitou'}. Use "Tentar de novo" no card, ou feche novamente: até o ${vault} aceitá-los, eles ficam num arquivo que só o seu usuário pode ler.`,
            'error',
            true,
          );
        })
        .catch((error) =>
          showToast(
            store,
            `Não foi possível salvar antes de fechar: ${errorText(error)}. Feche novamente para sair sem salvar.`,
            'error',
          ),
        );
    }),
  );
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') pageLeaving();
  };
  document.addEventListener('visibilitychange', onVisibility);
  stops.push(() => document.removeEventListener('visibilitychange', onVisibility));

  if (isShell()) {
    default_directory()
      .then((home) => store.setState({ home }))
      .catch((error) => showFailure(store, error));
  }

  onWindow('keydown', (event) => handleShellKey(page, event));

  // The cards' secrets a locked keyring held back: asked once the shell is on
  // screen, so that its unlock prompt never comes before the window's content;
  // then those of restored cards, which an unlocked keyring gives unasked.
  if (isShell()) {
    let later: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      later = setTimeout(() => void afterKeyringOpened(store, () => stopped));
    });
    stops.push(() => {
      cancelAnimationFrame(frame);
      clearTimeout(later);
    });
  }

  // Events held by the back end until now may flow: every listener is in place.
  pageReady();
  return () => stops.forEach((stop) => stop());
}
