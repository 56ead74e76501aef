// The application frame: top bar with the workspace tabs, rail, main area and
// status bar, and everything mounted once above them.
import { useEffect, useState, useSyncExternalStore, type ComponentType } from 'react';
import { boardEditsWaiting } from '../../core/board/board_edits';
import { connectionState, onConnectionChange } from '../../core/commands/bridge';
import type { WorkspaceSnapshot } from '../../core/model/types';
import type { AppState } from '../../core/state/app_store';
import { browserPage } from '../../host/browser_page';
import { PageProvider, useApp, usePage } from '../app_context';
import { EarlierRun, ProgramAway } from './ConnectionScreens';
import './card_kinds';
import { CodeViewerHost } from '../code/CodeViewerHost';
import { lazyView } from '../common/lazy_view';
import { DockerRequests } from '../docker/DockerRequests';
import { WorkspaceGit } from '../git/GitPanel';
import { MemoryHost } from '../memory/MemoryHost';
import { DeleteWorkspaceDialog } from '../tabs/DeleteWorkspaceDialog';
import { WorkspaceMenu } from '../tabs/WorkspaceMenu';
import { WorkspaceTabs } from '../tabs/WorkspaceTabs';
import { PathPrompt } from '../common/path_prompt';
import { UpdateNotice } from '../update/UpdateNotice';
import { Rail } from './Rail';
import { startShell } from './start_shell';
import { StatusBar } from './StatusBar';
import { Toasts } from './Toasts';
import { InstanceListHost } from './InstanceList';
import { WorkspaceArea } from './WorkspaceArea';

// A dialog whose code loads the first time it opens, not with the first screen.
function lazyDialog(open: (state: AppState) => boolean, load: () => Promise<ComponentType>): ComponentType {
  const Dialog = lazyView(load);
  return function LazyDialog() {
    return useApp(open) ? <Dialog /> : null;
  };
}

const GlobalSearch = lazyDialog(
  (state) => state.searchOpen,
  () => import('../search/GlobalSearch').then((module) => module.GlobalSearch),
);
const PluginCatalogue = lazyDialog(
  (state) => state.catalogueOpen,
  () => import('../plugins/PluginCatalogue').then((module) => module.PluginCatalogue),
);
const WorkspaceDialog = lazyDialog(
  (state) => state.modal !== null && state.modal.kind !== 'instance',
  () => import('../tabs/WorkspaceDialog').then((module) => module.WorkspaceDialog),
);
const InstanceDialog = lazyDialog(
  (state) => state.modal?.kind === 'instance',
  () => import('../instance/InstanceDialog').then((module) => module.InstanceDialog),
);
const Tour = lazyDialog(
  (state) => state.tourOpen,
  () => import('../tour/Tour').then((module) => module.Tour),
);

// The board and the settings load the first time they open.
const BoardView = lazyView(
  () => import('../board/BoardScreen').then((module) => module.BoardView),
  () => <section className="board-screen" aria-label="Quadro" />,
);
const Settings = lazyView(
  () => import('../settings/Settings').then((module) => module.Settings),
  () => <div className="settings" />,
);

export function App({ snapshot }: { snapshot: WorkspaceSnapshot }) {
  const [page] = useState(() => browserPage(snapshot));
  useEffect(() => startShell(page), [page]);
  return (
    <PageProvider page={page}>
      <Frame />
    </PageProvider>
  );
}

function Frame() {
  const page = usePage();
  const settingsOpen = useApp((state) => state.settingsOpen);
  const boardOpen = useApp((state) => state.boardOpen);
  // A later run took the page's address, or its program has been away for a
  // while: the page stays in view and takes no more edits.
  const connection = useSyncExternalStore(onConnectionChange, connectionState);
  const earlierRun = connection === 'refused';
  const away = connection === 'lost';
  // Board edits wait for the program outside the snapshot.
  const unsaved = () => page.unsaved() || boardEditsWaiting();
  return (
    <>
      <div className="app" inert={earlierRun || away}>
        <header className="topbar">
          <div className="brand">
            <span className="brand-mark" aria-hidden />
            <span className="brand-word">kestrova</span>
          </div>
          <WorkspaceTabs />
          <WorkspaceGit />
        </header>
        <div className="main-row">
          <Rail />
          <main className="content">
            {settingsOpen ? <Settings /> : boardOpen && <BoardView />}
            <WorkspaceArea hidden={settingsOpen || boardOpen} />
            <InstanceListHost />
          </main>
        </div>
        <StatusBar />
        <GlobalSearch />
        <UpdateNotice />
        <Toasts />
        <MemoryHost />
        <PluginCatalogue />
        <WorkspaceMenu />
        <DeleteWorkspaceDialog />
        <WorkspaceDialog />
        <InstanceDialog />
        <PathPrompt />
        <Tour />
        <DockerRequests />
        <CodeViewerHost />
      </div>
      {earlierRun && <EarlierRun over unsaved={unsaved()} />}
      {away && <ProgramAway unsaved={unsaved()} />}
    </>
  );
}
