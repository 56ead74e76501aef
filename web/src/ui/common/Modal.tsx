// A dialog over a backdrop. A press on the backdrop itself or the close button
// closes it, unless it is busy. It keeps the keyboard while open; its form's
// fields scroll between the header and the buttons.
import { X } from 'lucide-react';
import { useId, useRef, type ReactNode } from 'react';
import { useFocusTrap } from './use_focus_trap';

interface Props {
  title: string;
  description?: ReactNode;
  onClose: () => void;
  busy?: boolean;
  small?: boolean;
  // The dialog's accessible name when it differs from the visible title, and the close button's.
  label?: string;
  closeLabel?: string;
  children: ReactNode;
}

export function Modal({ title, description, onClose, busy = false, small = false, label, closeLabel = 'Fechar', children }: Props) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  useFocusTrap(dialog);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={label ? undefined : titleId}
        tabIndex={-1}
        className={`modal${small ? ' small' : ''}`}
      >
        <header className="modal-header">
          <div>
            <h2 id={titleId}>{title}</h2>
            {description && <div className="modal-description">{description}</div>}
          </div>
          <button type="button" className="icon-button" aria-label={closeLabel} onClick={onClose} disabled={busy}>
            <X size={16} aria-hidden />
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}
