// "Apagar a coluna?": a column with cards goes only once the user chose where
// its cards go.
import { useEffect, useRef, useState } from 'react';
import type { BoardAction, Column } from '../../core/board/types';
import { Modal } from '../common/Modal';
import { OptionPicker } from '../common/OptionPicker';

interface Props {
  column: Column;
  others: Column[];
  cards: number;
  act: (action: BoardAction) => Promise<boolean>;
  onClose: () => void;
}

export function DeleteColumnDialog({ column, others, cards, act, onClose }: Props) {
  const [destination, setDestination] = useState(others[0]?.id ?? '');
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  const confirm = async () => {
    if (await act({ type: 'deleteColumn', column: column.id, destination })) onClose();
  };
  return (
    <div
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }}
    >
      <Modal title="Apagar a coluna?" description={column.name} onClose={onClose} small>
        <div className="modal-body">
          <p>Ela tem {cards} card(s). Escolha para qual coluna eles vão.</p>
          <div className="field">
            <span className="label">Coluna de destino</span>
            <OptionPicker
              label="Coluna de destino"
              value={destination}
              options={others.map((other) => ({ value: other.id, label: other.name }))}
              onChange={setDestination}
            />
          </div>
        </div>
        <footer className="modal-actions">
          <button ref={cancel} type="button" className="btn-secondary" onClick={onClose}>
            Cancelar
          </button>
          <button type="button" className="btn-danger" onClick={() => void confirm()}>
            Apagar e mover cards
          </button>
        </footer>
      </Modal>
    </div>
  );
}
