// The earlier conversations of an instance's folder, searched by title; the
// chosen one (never the current) goes to `onPick`.
import { GitBranch, Loader2, X } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import {
  conversationAge,
  matchingConversations,
  movedHighlight,
  type ConversationSummary,
} from '../../core/agent/session_picker';
import { useFocusTrap } from '../common/use_focus_trap';
import { isComposing } from '../common/enter_commits';

interface Props {
  // Absent while loading.
  sessions?: ConversationSummary[];
  current: string;
  error: string;
  tool: string;
  initialQuery?: string;
  onPick: (item: ConversationSummary) => void;
  onClose: () => void;
}

export function SessionPicker({ sessions, current, error, tool, initialQuery = '', onPick, onClose }: Props) {
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [query, setQuery] = useState(initialQuery);
  const [highlight, setHighlight] = useState(0);
  useFocusTrap(dialog);
  const rows = sessions ? matchingConversations(sessions, query) : [];

  useEffect(() => setHighlight(0), [query, sessions]);
  useEffect(() => {
    list.current?.children[highlight]?.scrollIntoView?.({ block: 'nearest' });
  }, [highlight, rows.length]);

  const pick = (item: ConversationSummary | undefined) => {
    if (item && item.id !== current) onPick(item);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (isComposing(event)) return;
    if (event.key === 'Escape') onClose();
    else if (event.key === 'ArrowDown' || event.key === 'ArrowUp')
      setHighlight((at) => movedHighlight(at, event.key === 'ArrowDown' ? 1 : -1, rows.length));
    else if (event.key === 'Enter') pick(rows[highlight]);
    else return;
    event.preventDefault();
    event.stopPropagation();
  };

  const now = Date.now();
  let body;
  if (!sessions)
    body = (
      <p className="session-empty muted">
        <Loader2 size={14} className="spin" aria-hidden /> Buscando conversas desta pasta…
      </p>
    );
  else if (error) body = <p className="session-empty session-error">{error}</p>;
  else if (!rows.length)
    body = (
      <p className="session-empty muted">
        {sessions.length ? 'Nenhuma conversa com esse texto.' : 'Nenhuma conversa anterior nesta pasta.'}
      </p>
    );
  else
    body = (
      <ul ref={list} role="listbox" aria-label="Conversas" className="session-rows">
        {rows.map((item, index) => {
          const isCurrent = item.id === current;
          return (
            <li
              key={item.id}
              role="option"
              aria-selected={index === highlight}
              aria-disabled={isCurrent || undefined}
              className={`session-row${index === highlight ? ' selected' : ''}${isCurrent ? ' current' : ''}`}
              onMouseMove={() => setHighlight(index)}
              onClick={() => pick(item)}
            >
              <span className="session-title">{item.title}</span>
              <span className="session-when muted small">
                {isCurrent ? 'conversa atual' : conversationAge(item.updated, now)}
              </span>
              {item.branch && (
                <span className="session-branch muted small">
                  <GitBranch size={11} aria-hidden /> {item.branch}
                </span>
              )}
            </li>
          );
        })}
      </ul>
    );

  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="Retomar conversa" className="session-picker" onKeyDown={onKeyDown}>
        <header className="session-picker-head">
          <strong>Retomar conversa</strong>
          <span className="muted small">{tool}</span>
          <button type="button" className="icon-button" aria-label="Fechar" title="Fechar" onClick={onClose}>
            <X size={14} aria-hidden />
          </button>
        </header>
        <input
          autoFocus
          className="session-search"
          aria-label="Buscar conversa"
          placeholder="Buscar pelo título ou primeira mensagem"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {body}
        <footer className="session-keys muted small">
          <kbd>↑</kbd>
          <kbd>↓</kbd> navegar <kbd>Enter</kbd> retomar <kbd>Esc</kbd> fechar
        </footer>
      </div>
    </div>,
    document.body,
  );
}
