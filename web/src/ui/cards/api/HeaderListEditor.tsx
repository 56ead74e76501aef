// Rows of headers: each can be switched off, renamed, changed or removed.
// Every change goes to its row by the row's id, made on the list as it is
// when the change is made (`change`), so what another page did to the other
// rows meanwhile stays; the name and value inputs are the owner's (`text`).
import { Plus, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { newHeader, type ApiHeader } from '../../../core/api/api_card_model';
import { headerChanged, headerRemoved } from '../../../core/api/header_rows';

const FIELD = 'nodrag nopan nowheel';

export type HeaderMember = 'key' | 'value';

export interface HeaderTextProps {
  className: string;
  'aria-label': string;
  placeholder: string;
}

export function HeaderListEditor({
  headers,
  label,
  change,
  text,
}: {
  headers: ApiHeader[];
  label: string;
  change: (update: (headers: ApiHeader[]) => ApiHeader[]) => void;
  text: (header: ApiHeader, member: HeaderMember, props: HeaderTextProps) => ReactNode;
}) {
  return (
    <div className="api-headers">
      {headers.map((header, index) => (
        <div className="api-header-row" key={header.id}>
          <input
            type="checkbox"
            className={FIELD}
            aria-label={header.key ? `Usar ${header.key}` : 'Usar header'}
            checked={header.enabled}
            onChange={(event) => {
              const enabled = event.target.checked;
              change((rows) => headerChanged(rows, header.id, { enabled }));
            }}
          />
          {text(header, 'key', { className: FIELD, 'aria-label': `Nome do header ${index + 1}`, placeholder: 'Nome' })}
          {text(header, 'value', { className: FIELD, 'aria-label': `Valor do header ${index + 1}`, placeholder: 'Valor' })}
          <button
            type="button"
            className="icon-button nodrag"
            aria-label={`Remover header ${header.key || index + 1}`}
            onClick={() => change((rows) => headerRemoved(rows, header.id))}
          >
            <X size={12} aria-hidden />
          </button>
        </div>
      ))}
      <button type="button" className="btn-secondary compact nodrag" onClick={() => change((rows) => [...rows, newHeader()])}>
        <Plus size={12} aria-hidden /> {label}
      </button>
    </div>
  );
}
