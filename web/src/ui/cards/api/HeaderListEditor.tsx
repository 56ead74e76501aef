// Rows of headers: each can be switched off, renamed, changed or removed. A
// name or value reaches the card when its edit ends: a header named for
// credentials keeps its value in the system keyring, which may ask to be
// unlocked, never while the user types.
import { Plus, X } from 'lucide-react';
import type { ApiHeader } from '../../../core/api/api_card_model';
import { DraftInput } from '../../common/DraftInput';

const FIELD = 'nodrag nopan nowheel';

export function HeaderListEditor({
  headers,
  label,
  onChange,
}: {
  headers: ApiHeader[];
  label: string;
  onChange: (headers: ApiHeader[]) => void;
}) {
  const patch = (index: number, change: Partial<ApiHeader>) =>
    onChange(headers.map((header, i) => (i === index ? { ...header, ...change } : header)));
  return (
    <div className="api-headers">
      {headers.map((header, index) => (
        <div className="api-header-row" key={index}>
          <input
            type="checkbox"
            className={FIELD}
            aria-label={header.key ? `Usar ${header.key}` : 'Usar header'}
            checked={header.enabled}
            onChange={(event) => patch(index, { enabled: event.target.checked })}
          />
          <DraftInput
            className={FIELD}
            aria-label={`Nome do header ${index + 1}`}
            placeholder="Nome"
            value={header.key}
            onCommit={(key) => patch(index, { key })}
          />
          <DraftInput
            className={FIELD}
            aria-label={`Valor do header ${index + 1}`}
            placeholder="Valor"
            value={header.value}
            onCommit={(value) => patch(index, { value })}
          />
          <button
            type="button"
            className="icon-button nodrag"
            aria-label={`Remover header ${header.key || index + 1}`}
            onClick={() => onChange(headers.filter((_, i) => i !== index))}
          >
            <X size={12} aria-hidden />
          </button>
        </div>
      ))}
      <button type="button" className="btn-secondary compact nodrag" onClick={() => onChange([...headers, { key: '', value: '', enabled: true }])}>
        <Plus size={12} aria-hidden /> {label}
      </button>
    </div>
  );
}
