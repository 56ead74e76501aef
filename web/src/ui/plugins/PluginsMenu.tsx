// The canvas heading's "Plugins" menu: a new card of each kind that is on in
// the workspace, and the way to the catalogue.
import { Puzzle } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { addCard } from '../../core/actions/card_actions';
import type { Workspace } from '../../core/model/types';
import { useAppStore } from '../app_context';
import { cardView, MENU_ORDER } from '../cards/card_registry';
import { moveHighlight } from '../common/option_picker_logic';
import { useOutsidePress } from '../common/use_outside_press';

export function PluginsMenu({ workspace }: { workspace: Workspace }) {
  const store = useAppStore();
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useOutsidePress(box, open, close, true);
  useEffect(() => {
    if (open) menu.current?.querySelector<HTMLButtonElement>('[role="menuitem"]')?.focus();
  }, [open]);

  const kinds = MENU_ORDER.filter((list) => workspace[list] !== undefined)
    .map((list) => cardView(list))
    .filter((kind) => kind !== undefined);
  const choose = (action: () => void) => () => {
    close();
    action();
  };
  const openCatalogue = choose(() => store.setState({ catalogueOpen: true }));
  const onKeyDown = (event: KeyboardEvent) => {
    const items = [...(menu.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const at = items.indexOf(document.activeElement as HTMLButtonElement);
      items[moveHighlight(items, at, event.key === 'ArrowDown' ? 1 : -1)]?.focus();
    }
  };

  return (
    <div className="plugins-menu" ref={box}>
      <button type="button" className="btn-secondary" aria-haspopup="menu" aria-expanded={open} data-tour="plugins" onClick={() => setOpen(!open)}>
        <Puzzle size={14} aria-hidden />
        Plugins
      </button>
      {open && (
        <div ref={menu} className="menu plugins-menu-list" role="menu" aria-label="Adicionar card de plugin" onKeyDown={onKeyDown}>
          {kinds.map((kind) => (
            <button key={kind.list} type="button" role="menuitem" className="menu-item" onClick={choose(() => addCard(store, kind.list))}>
              {kind.menuItem}
            </button>
          ))}
          {kinds.length > 0 && <hr className="menu-divider" />}
          <button type="button" role="menuitem" className="menu-item" onClick={openCatalogue}>
            {kinds.length > 0 ? 'Gerenciar plugins' : 'Ativar plugins'}
          </button>
        </div>
      )}
    </div>
  );
}
