// Workspaces to and from an export file, and back from the automatic copies:
// the file name offered, the file dialogs, and how what comes back joins the
// open workspaces.
import { isShell } from '../commands/bridge';
import {
  board_import,
  workspaces_export,
  workspaces_history_read,
  workspaces_import,
  type ExportAnswer,
  type ImportAnswer,
} from '../commands/storage';
import { markUnreadRestored, withoutRestoreMarks } from '../actions/restored_secrets';
import { snapshot_migrate, workspaceMigrate } from '../model/snapshot';
import { secretsCleared } from '../model/card_secrets_given';
import type { Workspace } from '../model/types';
import { workspace_reidentify } from '../model/workspace';
import { showFailure, showToast } from '../notifications/toasts';
import type { PageContext } from '../page/page_context';
import type { AppStore } from '../state/app_store';
import type { DialogRequest } from '../transport';

export const EXPORT_EXTENSION = 'kestrova';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const EXPORT_FILTER: DialogFilter = { name: 'Workspaces do Kestrova', extensions: [EXPORT_EXTENSION] };

// The file dialog a transfer asks: the system's where the window has one.
export type FileRequest = DialogRequest & { filters: DialogFilter[] };
export type PathPicker = (request: FileRequest) => Promise<string | null>;

// What file names may not hold on Windows, where exports travel too: these and
// the control characters.
const FORBIDDEN = '<>:"/\\|?*';
const forbidden = (char: string) => FORBIDDEN.includes(char) || char.charCodeAt(0) < 0x20;

// Each run of forbidden characters becomes one blank.
export function export_file_name(name: string): string {
  let clean = '';
  let inRun = false;
  for (const char of name) {
    if (!forbidden(char)) clean += char;
    else if (!inRun) clean += ' ';
    inRun = forbidden(char);
  }
  return `${clean.trim() || 'workspace'}.${EXPORT_EXTENSION}`;
}

// The page's edit times and clock: the card secrets it cleared (see
// secretsCleared) are named, so the file goes without them though their
// save may not have landed yet.
export type ExportEdits = Pick<PageContext, 'editedAt' | 'clock'>;

// What the file was written without, or null when the user cancelled.
export async function workspaces_export_to_file(
  workspaces: Workspace[],
  name: string,
  pick: PathPicker,
  edits: ExportEdits,
): Promise<ExportAnswer | null> {
  const path = await pick({
    save: true,
    directory: false,
    title: workspaces.length === 1 ? 'Exportar workspace' : 'Exportar workspaces',
    defaultPath: export_file_name(name),
    filters: [EXPORT_FILTER],
  });
  if (path === null) return null;
  const cleared = secretsCleared(workspaces, edits.editedAt, edits.clock.now());
  return (await workspaces_export(path, withoutRestoreMarks(workspaces), cleared)) ?? {};
}

// A written export's notice: what the file lacks, when it lacks something.
export function showExported(store: AppStore, written: ExportAnswer, done: string): void {
  if (written.warning) showToast(store, written.warning, 'warning');
  else showToast(store, done);
}

// The exported workspaces, or null when the user cancelled.
export async function workspaces_import_from_file(pick: PathPicker): Promise<ImportAnswer | null> {
  const path = await pick({ save: false, directory: false, title: 'Importar workspaces', defaultPath: null, filters: [EXPORT_FILTER] });
  if (path === null) return null;
  const { workspaces, warning } = await workspaces_import(path);
  return { workspaces: workspaces.map(workspaceMigrate), ...(warning && { warning }) };
}

// The copy's workspaces. Cards whose secrets the keyring did not give are
// marked to take them from the copy once it does, and the user is told.
export async function history_restore(store: AppStore, id: string): Promise<Workspace[]> {
  const read = await workspaces_history_read(id);
  const { workspaces } = snapshot_migrate(read.state);
  if (!read.secretsUnread) return workspaces;
  showToast(store, read.secretsUnread.error, 'error');
  return markUnreadRestored(workspaces, id, read.secretsUnread.cards);
}

export type MergeWord = 'importado' | 'restaurado';

// Fresh ids for each incoming workspace, a name that says where it came from
// when an open workspace has it already, its board handed to the back end; all
// added after the open ones, the first shown.
export function workspaces_merge(store: AppStore, workspaces: Workspace[], word: MergeWord): void {
  if (!workspaces.length) return;
  const taken = new Set(store.getState().workspaces.map((workspace) => workspace.name));
  const added = workspaces.map((incoming) => {
    const { taskBoard, ...rest } = workspace_reidentify(incoming);
    const workspace: Workspace = { ...rest, name: taken.has(rest.name) ? `${rest.name} (${word})` : rest.name };
    if (isShell() && taskBoard !== undefined && taskBoard !== null)
      board_import(workspace.id, taskBoard).catch((error) =>
        showFailure(store, error, `O quadro de "${workspace.name}" não foi importado`),
      );
    return workspace;
  });
  store.setState((state) => ({ workspaces: [...state.workspaces, ...added], active: added[0].id, settingsOpen: false }));
  showToast(store, added.length === 1 ? `Workspace "${added[0].name}" ${word}.` : `${added.length} workspaces ${word}s.`);
}

// One workspace exported from its menu, reported in the toast.
export async function exportWorkspace(store: AppStore, workspaceId: string, pick: PathPicker, edits: ExportEdits): Promise<void> {
  const workspace = store.getState().workspaces.find((entry) => entry.id === workspaceId);
  if (!workspace) return;
  try {
    const written = await workspaces_export_to_file([workspace], workspace.name, pick, edits);
    if (written) showExported(store, written, `Workspace "${workspace.name}" exportado.`);
  } catch (error) {
    showFailure(store, error, 'Não foi possível exportar');
  }
}
