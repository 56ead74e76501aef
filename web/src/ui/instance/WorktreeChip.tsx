// The footer chip of an instance's isolated folder and its menu: bring the
// work to the target branch, view or open the pull request.
import { GitBranch } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { github_browse } from '../../core/commands/git';
import { errorText } from '../../core/error_text';
import { checksSummary } from '../../core/git/git_records';
import { chipBranch, chipCount, worktreeLine } from '../../core/git/worktree_view';
import { useOutsidePress } from '../common/use_outside_press';
import type { Worktree } from './use_worktree';

// A press on the chip right after an outside press closed the menu is that same press.
const REOPEN_GUARD_MS = 300;
const MENU_EDGE = 8;
const MENU_GAP = 6;

interface Props {
  name: string;
  worktree: Worktree;
  idle: boolean;
  onError: (text: string) => void;
}

export function WorktreeChip({ name, worktree, idle, onError }: Props) {
  const [at, setAt] = useState<{ left: number; bottom: number } | null>(null);
  const closedAt = useRef(0);
  const { status, openPr } = worktree;
  if (!status) return null;
  const count = chipCount(status);
  const failed = !!openPr && openPr.checks.failed > 0;
  const press = (chip: HTMLElement) => {
    if (at) return setAt(null);
    if (Date.now() - closedAt.current < REOPEN_GUARD_MS) return;
    const box = chip.getBoundingClientRect();
    setAt({ left: Math.max(MENU_EDGE, box.left), bottom: window.innerHeight - box.top + MENU_GAP });
  };
  return (
    <>
      <button
        type="button"
        className={`worktree-chip${status.conflicts > 0 ? ' conflicting' : ''}${at ? ' open' : ''}`}
        aria-label={`Pasta isolada: ${status.branch}`}
        title={`Pasta isolada no branch ${status.branch}`}
        onClick={(event) => press(event.currentTarget)}
      >
        <GitBranch size={12} aria-hidden />
        {chipBranch(status.branch)}
        {count !== null && <span className="worktree-count">{count}</span>}
        {openPr && <span className={`worktree-pr${failed ? ' failed' : ''}`}>#{openPr.number}</span>}
      </button>
      {at && (
        <WorktreeMenu
          name={name}
          worktree={worktree}
          idle={idle}
          at={at}
          onError={onError}
          onClose={(outside) => {
            if (outside) closedAt.current = Date.now();
            setAt(null);
          }}
        />
      )}
    </>
  );
}

interface MenuProps extends Props {
  at: { left: number; bottom: number };
  onClose: (outside: boolean) => void;
}

function WorktreeMenu({ name, worktree, idle, at, onError, onClose }: MenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const closeOutside = useCallback(() => onClose(true), [onClose]);
  useOutsidePress(menu, true, closeOutside, true);
  useEffect(() => menu.current?.focus(), []);
  const { status, openPr, merging } = worktree;
  if (!status) return null;
  const checks = openPr && checksSummary(openPr.checks);
  const nothing = status.ahead === 0 && status.changed === 0 && status.conflicts === 0;
  const choose = (action: () => void) => () => {
    onClose(false);
    action();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    onClose(false);
  };
  return createPortal(
    <div
      ref={menu}
      className="terminal-context-menu worktree-menu"
      role="menu"
      aria-label={`Pasta isolada de ${name}`}
      tabIndex={-1}
      style={{ left: at.left, bottom: at.bottom }}
      onKeyDown={onKeyDown}
    >
      <div className="menu-title">
        {status.branch} → {status.target}
      </div>
      <div className={`worktree-line${status.conflicts > 0 ? ' conflicting' : ''}`}>{worktreeLine(status, checks ? openPr : null)}</div>
      <hr />
      <button type="button" role="menuitem" disabled={merging || !idle || nothing} onClick={choose(() => void worktree.merge())}>
        {merging ? 'Trazendo…' : `Trazer mudanças para ${status.target}`}
      </button>
      {openPr && (
        <button
          type="button"
          role="menuitem"
          onClick={choose(() => void github_browse(openPr.url).catch((failure: unknown) => onError(errorText(failure))))}
        >
          Ver PR #{openPr.number} no GitHub
        </button>
      )}
      <button type="button" role="menuitem" disabled={!idle} onClick={choose(() => worktree.openDialog())}>
        {openPr ? `Enviar para o PR #${openPr.number}` : 'Abrir PR'}
      </button>
    </div>,
    document.body,
  );
}
