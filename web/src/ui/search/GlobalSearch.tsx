// Global search: one field over every workspace's instances, board cards and
// the kinds whose cards feed it, grouped; the pick is shown where it lives.
import { MessagesSquare, SquareKanban, StickyNote, SquareTerminal, type LucideIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { isShell } from '../../core/commands/bridge';
import { cardNodeId } from '../../core/model/cards';
import { search_run, SEARCH_GROUPS, type SearchBoard, type SearchHit, type SearchKind } from '../../core/search/search';
import { search_boards_fetch } from '../../core/search/search_boards';
import { requestFocus, type AppStore } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { registeredCardKinds } from '../cards/card_registry';
import { useFocusTrap } from '../common/use_focus_trap';
import { isComposing } from '../common/enter_commits';

const ICONS: Record<SearchKind, LucideIcon> = {
  instance: SquareTerminal,
  card: SquareKanban,
  note: StickyNote,
  chat: MessagesSquare,
};

// The node a hit is shown by on its workspace's canvas.
const NODE_OF: Partial<Record<SearchKind, (id: string) => string>> = {
  instance: (id) => id,
  note: (id) => cardNodeId('notes', id),
  chat: (id) => cardNodeId('chats', id),
};

export const offeredKinds = (): SearchKind[] => [
  'instance',
  'card',
  ...registeredCardKinds().flatMap((kind) => (kind.search ? [kind.search] : [])),
];

// A board card opens on the board screen; anything else is shown on the canvas.
export function showHit(store: AppStore, hit: SearchHit): void {
  store.setState({ searchOpen: false, settingsOpen: false, navigatorOpen: false, active: hit.workspace });
  const node = NODE_OF[hit.kind];
  if (!node) return store.setState({ boardOpen: true, boardCard: hit.id });
  store.setState({ boardOpen: false, selectedLink: null, selectedCard: null });
  requestFocus(store, node(hit.id));
}

export function GlobalSearch() {
  const open = useApp((state) => state.searchOpen);
  return open ? <SearchDialog /> : null;
}

function SearchDialog() {
  const store = useAppStore();
  const workspaces = useApp((state) => state.workspaces);
  const active = useApp((state) => state.active);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  useFocusTrap(dialog);
  const kinds = useMemo(offeredKinds, []);
  const [boards, setBoards] = useState<Record<string, SearchBoard>>({});
  const hits = useMemo(() => search_run(workspaces, boards, active, query, kinds), [workspaces, boards, active, query, kinds]);
  const close = () => store.setState({ searchOpen: false });

  // Once per opening; answers that come after the dialog closed are dropped.
  useEffect(() => {
    if (!isShell()) return;
    let open = true;
    void search_boards_fetch(store.getState().workspaces.map((workspace) => workspace.id)).then((fetched) => open && setBoards(fetched));
    return () => {
      open = false;
    };
  }, [store]);

  useEffect(() => {
    dialog.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected, hits]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (isComposing(event)) return;
    const move = (step: number) => {
      event.preventDefault();
      if (hits.length) setSelected((at) => (at + step + hits.length) % hits.length);
    };
    if (event.key === 'ArrowDown') move(1);
    else if (event.key === 'ArrowUp') move(-1);
    else if (event.key === 'Tab') event.preventDefault();
    else if (event.key === 'Enter') {
      event.preventDefault();
      if (hits[selected]) showHit(store, hits[selected]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  };

  let number = 0;
  return (
    <div
      className="modal-backdrop search-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label="Busca global"
        className="search-dialog"
        // Presses inside keep the keyboard in the field.
        onMouseDown={(event) => {
          if (event.target !== input.current) event.preventDefault();
        }}
      >
        <div className="search-field">
          <input
            ref={input}
            autoFocus
            role="combobox"
            aria-expanded={hits.length > 0}
            aria-controls="search-hits"
            aria-activedescendant={hits.length ? `search-hit-${selected}` : undefined}
            aria-label="Buscar"
            placeholder="Buscar instâncias, cards, notas e chats…"
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setSelected(0);
            }}
            onKeyDown={onKeyDown}
          />
          <kbd>Esc</kbd>
        </div>
        <div id="search-hits" role="listbox" aria-label="Resultados" className="search-hits">
          {!query.trim() ? (
            <p className="muted search-empty">Digite para buscar em todos os workspaces.</p>
          ) : hits.length === 0 ? (
            <p className="muted search-empty">Nada encontrado.</p>
          ) : (
            SEARCH_GROUPS.map(({ kind, heading }) => {
              const group = hits.filter((hit) => hit.kind === kind);
              if (!group.length) return null;
              const Icon = ICONS[kind];
              return (
                <div key={kind} role="group" aria-label={heading} className="search-group">
                  <span className="eyebrow">{heading}</span>
                  {group.map((hit) => {
                    const index = number++;
                    return (
                      <div
                        key={`${hit.kind}:${hit.workspace}:${hit.id}`}
                        id={`search-hit-${index}`}
                        role="option"
                        aria-selected={index === selected}
                        className={`search-hit${index === selected ? ' selected' : ''}`}
                        onMouseMove={() => setSelected(index)}
                        onClick={() => showHit(store, hit)}
                      >
                        <Icon size={15} aria-hidden />
                        <span className="search-hit-text">
                          <strong>{hit.title}</strong>
                          <span className="muted">{hit.detail}</span>
                        </span>
                      </div>
                    );
                  })}
                </div>
              );
            })
          )}
        </div>
      </div>
    </div>
  );
}
