// Folder cards and the shell: their summaries kept by path in the store, and
// their path shown in the system file manager.
import { folder_index, folder_reveal, folder_summary } from '../commands/cards';
import { folderSummaries } from '../folders/folder_summaries';
import type { FolderIndex, FolderSummary } from '../folders/folder_view';
import { showFailure } from '../notifications/toasts';
import type { AppStore } from '../state/app_store';

const loops = new WeakMap<AppStore, ReturnType<typeof folderSummaries>>();

function summariesOf(store: AppStore) {
  let loop = loops.get(store);
  if (!loop) {
    loop = folderSummaries({
      summary: (path) => folder_summary<FolderSummary>(path),
      index: (path) => folder_index<FolderIndex>(path),
      publish: (path, info) => store.setState((state) => ({ folderInfo: { ...state.folderInfo, [path]: info } })),
    });
    loops.set(store, loop);
  }
  return loop;
}

// Every folder card path of every workspace; with `missing`, only those without a summary yet.
export function askFolderSummaries(store: AppStore, missing: boolean): void {
  const { workspaces, folderInfo } = store.getState();
  const paths = workspaces.flatMap((workspace) => (workspace.folders ?? []).map((card) => card.path));
  summariesOf(store).askAll(paths, missing ? (path) => path in folderInfo : undefined);
}

export const refreshFolder = (store: AppStore, path: string): Promise<void> => summariesOf(store).ask(path);

export function revealFolder(store: AppStore, path: string): void {
  folder_reveal(path).catch((error: unknown) => showFailure(store, error));
}
