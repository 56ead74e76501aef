// The frame of the composer's panels: a titled dialog with a close button.
import { X } from 'lucide-react';
import type { ReactNode } from 'react';

export function PanelFrame({ title, actions, onClose, children }: { title: string; actions?: ReactNode; onClose: () => void; children: ReactNode }) {
  return (
    <div className="composer-panel nowheel" role="dialog" aria-label={title}>
      <header>
        <h3>{title}</h3>
        {actions}
        <button type="button" className="icon-button" aria-label={`Fechar ${title}`} onClick={onClose}>
          <X size={13} aria-hidden />
        </button>
      </header>
      {children}
    </div>
  );
}
