// The frame of every card's side panel: the card's kind over its title, the
// close button, then the panel's own fields.
import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useAppStore } from '../app_context';

interface Props {
  // The panel's accessible name.
  label: string;
  kind: ReactNode;
  title: string;
  closeLabel: string;
  // Closes the panel; by default the selected card's.
  onClose?: () => void;
  className?: string;
  children: ReactNode;
}

export function CardPanel({ label, kind, title, closeLabel, onClose, className, children }: Props) {
  const store = useAppStore();
  const close = onClose ?? (() => store.setState({ selectedCard: null }));
  return (
    <aside className={className ? `side-panel card-panel ${className}` : 'side-panel card-panel'} aria-label={label}>
      <header className="side-panel-header">
        <div className="side-panel-title">
          <span className="eyebrow">{kind}</span>
          <h2>{title}</h2>
        </div>
        <button type="button" className="icon-button" aria-label={closeLabel} title={closeLabel} onClick={close}>
          <X size={16} aria-hidden />
        </button>
      </header>
      {children}
    </aside>
  );
}
