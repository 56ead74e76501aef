// A dialog over a backdrop. A press on the backdrop itself or the close button
// closes it, unless it is busy.
import { X } from 'lucide-react';
import { useId, type ReactNode } from 'react';

interface Props {
  title: string;
  description?: ReactNode;
  onClose: () => void;
  busy?: boolean;
  small?: boolean;
  children: ReactNode;
}

export function Modal({ title, description, onClose, busy = false, small = false, children }: Props) {
  const titleId = useId();
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) onClose();
      }}
    >
      <div role="dialog" aria-modal="true" aria-labelledby={titleId} className={`modal${small ? ' small' : ''}`}>
        <header className="modal-header">
          <div>
            <h2 id={titleId}>{title}</h2>
            {description && <div className="modal-description">{description}</div>}
          </div>
          <button type="button" className="icon-button" aria-label="Fechar" onClick={onClose} disabled={busy}>
            <X size={16} aria-hidden />
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}
