// The context menu of a workspace tab.
import { Download, FolderOpen, Pencil, Save, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { saveNow } from '../../core/actions/workspace_actions';
import { exportWorkspace } from '../../core/transfer/workspace_transfer';
import { useApp, useAppStore, usePage } from '../app_context';
import { moveHighlight } from '../common/option_picker_logic';
import { currentOpener, returnFocus } from '../common/use_focus_trap';
import { useOutsidePress } from '../common/use_outside_press';
import { pickPath } from '../common/path_prompt';

// The menu stays this far inside the window.
const EDGE = 8;
const MENU_WIDTH_ROOM = 250;
const MENU_HEIGHT_ROOM = 270;

export function clampMenu(x: number, y: number, width: number, height: number) {
  return {
    left: Math.max(EDGE, Math.min(x, width - MENU_WIDTH_ROOM)),
    top: Math.max(EDGE, Math.min(y, height - MENU_HEIGHT_ROOM)),
  };
}

export function WorkspaceMenu() {
  const store = useAppStore();
  const page = usePage();
  const menu = useApp((state) => state.menu);
  const workspace = useApp((state) => state.workspaces.find((candidate) => candidate.id === state.menu?.workspaceId));
  const ref = useRef<HTMLDivElement>(null);
  // The tab the menu was opened from, which gets the focus back as the menu goes
  // from the keyboard or through one of its items.
  const opener = useRef<HTMLElement | null>(null);
  const close = useCallback(() => store.setState({ menu: null }), [store]);
  useOutsidePress(ref, menu !== null, close, true);
  useEffect(() => {
    if (!menu) return;
    opener.current = currentOpener();
    ref.current?.focus();
  }, [menu]);
  if (!menu || !workspace) return null;

  const items = (): HTMLButtonElement[] => Array.from(ref.current?.querySelectorAll('button') ?? []);
  const focusItem = (index: number) => items()[index]?.focus();
  const onKeyDown = (event: KeyboardEvent) => {
    const list = items();
    const current = list.indexOf(document.activeElement as HTMLButtonElement);
    if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      event.stopPropagation();
      returnFocus(opener.current);
      close();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      focusItem(moveHighlight(list, current, event.key === 'ArrowDown' ? 1 : -1));
    } else if (event.key === 'Home' || event.key === 'End') {
      event.preventDefault();
      focusItem(event.key === 'Home' ? 0 : list.length - 1);
    }
  };
  // A dialog the item opens takes the tab for its opener.
  const run = (action: () => void) => () => {
    returnFocus(opener.current);
    close();
    action();
  };
  const { left, top } = clampMenu(menu.x, menu.y, window.innerWidth, window.innerHeight);
  const id = workspace.id;

  return (
    <div
      ref={ref}
      className="menu"
      role="menu"
      tabIndex={-1}
      aria-label={`Opções do workspace ${workspace.name}`}
      style={{ left, top }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="menu-title">{workspace.name}</div>
      <MenuItem icon={<Pencil size={14} />} onClick={run(() => store.setState({ modal: { kind: 'rename', workspaceId: id } }))}>
        Renomear workspace
      </MenuItem>
      <MenuItem icon={<Save size={14} />} onClick={run(() => void saveNow(store, page.saveSnapshot))}>
        Salvar agora
      </MenuItem>
      <MenuItem
        icon={<FolderOpen size={14} />}
        onClick={run(() => store.setState({ modal: { kind: 'workspace-folder', workspaceId: id } }))}
      >
        Alterar pasta
      </MenuItem>
      <MenuItem icon={<Download size={14} />} onClick={run(() => void exportWorkspace(store, id, pickPath, page))}>
        Exportar workspace
      </MenuItem>
      <hr className="menu-divider" />
      <MenuItem icon={<Trash2 size={14} />} danger onClick={run(() => store.setState({ deleteTarget: id }))}>
        Excluir workspace
      </MenuItem>
    </div>
  );
}

function MenuItem({ icon, danger, onClick, children }: { icon: ReactNode; danger?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" role="menuitem" className={`menu-item${danger ? ' danger' : ''}`} onClick={onClick}>
      <span aria-hidden>{icon}</span>
      {children}
    </button>
  );
}
