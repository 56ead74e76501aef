// The instance node's options menu, driven by the keyboard or the pointer: the
// registered commands it lists, each run for the node's instance. A command
// that fails keeps the menu open and shows its error on the node. Closed from
// the keyboard or through an item, it gives the focus back to what opened it.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { errorText } from '../../core/error_text';
import type { InstanceTarget } from '../../core/page/instance_commands';
import { pageCommand, pageCommandAvailable, runPageCommand, type CommandNameFor } from '../../core/page/page_commands';
import { usePage } from '../app_context';
import { currentOpener, returnFocus } from '../common/use_focus_trap';
import { useOutsidePress } from '../common/use_outside_press';

export type InstanceCommandName = CommandNameFor<InstanceTarget>;

export interface MenuEntry {
  command: InstanceCommandName;
  danger?: boolean;
  divider?: boolean;
}

interface Props {
  title: string;
  at: { x: number; y: number };
  entries: readonly MenuEntry[];
  target: InstanceTarget;
  onClose: () => void;
  onError: (text: string) => void;
  // The node's own items, placed before the first divider.
  extra?: ReactNode;
}

export function OptionsMenu({ title, at, entries, target, onClose, onError, extra }: Props) {
  const page = usePage();
  const menu = useRef<HTMLDivElement>(null);
  const [opener] = useState(currentOpener);
  const leave = () => {
    returnFocus(opener);
    onClose();
  };
  useOutsidePress(menu, true, onClose, true);
  useEffect(() => menu.current?.focus(), []);

  const enabledButtons = () => [...(menu.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' || event.key === 'Tab') {
      event.preventDefault();
      event.stopPropagation();
      leave();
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

  const run = (name: InstanceCommandName) => {
    let outcome;
    try {
      outcome = runPageCommand(page, name, target);
    } catch (error) {
      onError(errorText(error));
      return;
    }
    // Before a dialog the command opened renders, so that it takes the opener for its own.
    if (outcome) outcome.then(leave, (error: unknown) => onError(errorText(error)));
    else leave();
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
      {entries.map(({ command: name, danger, divider }) => {
        const command = pageCommand(name);
        return (
          <div key={name}>
            {divider && extra}
            {divider && <hr />}
            <button
              type="button"
              role="menuitem"
              className={danger ? 'danger' : undefined}
              title={command.title}
              disabled={!pageCommandAvailable(page, name, target)}
              onClick={() => run(name)}
            >
              {command.label}
            </button>
          </div>
        );
      })}
    </div>,
    document.body,
  );
}
