// A database card on the canvas: its alias, engine, address and access, and
// how many instances connect through it.
import type { NodeProps } from '@xyflow/react';
import { Database } from 'lucide-react';
import { addressLine, engineInfo, engineOf } from '../../../core/databases/database_card_model';
import type { DatabaseCard } from '../../../core/model/types';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';

export function DatabaseNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const card = data.card as DatabaseCard;
  useRemeasure(id, data);
  const engine = engineInfo(engineOf(card));
  const linked = data.linked;
  const classes = ['card-node', 'database-node', selected && 'selected', card.production && 'production'].filter(Boolean).join(' ');
  return (
    <div className={classes} aria-label={card.alias ? `Banco ${card.alias}` : 'Banco sem apelido'}>
      <header className="database-header">
        <Database size={16} aria-hidden />
        <div>
          <strong>{card.alias || 'Banco de dados'}</strong>
          <div className="muted database-address">{addressLine(card)}</div>
        </div>
      </header>
      <div className="tags">
        <span className="tag">{engine.label}</span>
        <span className="tag">{card.write ? 'Leitura e escrita' : 'Somente leitura'}</span>
        {card.production && <span className="tag production">Produção</span>}
      </div>
      {card.description && <p className="database-description">{card.description}</p>}
      <footer className="muted">
        {linked === 0
          ? 'Ligue a um terminal para dar acesso'
          : `${linked} ${linked === 1 ? 'instância conecta' : 'instâncias conectam'}`}
      </footer>
    </div>
  );
}
