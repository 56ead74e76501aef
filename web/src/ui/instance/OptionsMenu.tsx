// The instance node's options menu, driven by the keyboard or the pointer.
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import { useOutsidePress } from '../common/use_outside_press';

export interface MenuItem {
  label: string;
  title?: string;
  danger?: boolean;
  disabled?: boolean;
  divider?: boolean;
  run: () => void;
}

interface Props {
  title: string;
  at: { x: number; y: number };
  items: MenuItem[];
  onClose: () => void;
}

export function OptionsMenu({ title, at, items, onClose }: Props) {
  const menu = useRef<HTMLDivElement>(null);
  useOutsidePress(menu, true, onClose, true);
  useEffect(() => menu.current?.focus(), []);

  const enabledButtons = () => [...(menu.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
      return;
    }
    const buttons = enabledButtons();
    if (!buttons.length) return;
    const index = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const last = buttons.length - 1;
    const next: Record<string, number> = {
      ArrowDown: index < 0 ? 0 : (index + 1) % buttons.length,
      ArrowUp: index < 0 ? last : (index - 1 + buttons.length) % buttons.length,
      Home: 0,
      End: last,
    };
    if (event.key in next) {
      event.preventDefault();
      buttons[next[event.key]].focus();
    }
  };

  return createPortal(
    <div
      ref={menu}
      className="terminal-context-menu"
      role="menu"
      aria-label={title}
      tabIndex={-1}
      style={{ left: at.x, top: at.y }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="menu-title">{title}</div>
      {items.map((item) => (
        <div key={item.label}>
          {item.divider && <hr />}
          <button
            type="button"
            role="menuitem"
            className={item.danger ? 'danger' : undefined}
            title={item.title}
            disabled={item.disabled}
            onClick={item.run}
          >
            {item.label}
          </button>
        </div>
      ))}
    </div>,
    document.body,
  );
}
