// A code card on the canvas: its branch, how many files changed and the most
// recent of them, each opening the code viewer at that file.
import type { NodeProps } from '@xyflow/react';
import { Code2, Maximize2 } from 'lucide-react';
import { openCode } from '../../../core/actions/code_actions';
import { changeAge, codeCardName, lastSegment, statusKind, statusLetter } from '../../../core/code/code_summary';
import type { CodeCard } from '../../../core/model/types';
import { counted } from '../../../core/text';
import { useAppStore } from '../../app_context';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';
import { useCodeSummary } from './use_code_summary';

export function CodeNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const store = useAppStore();
  const card = data.card as CodeCard;
  const summary = useCodeSummary(card.path, 15000);
  useRemeasure(id, data);
  const missing = summary !== null && !summary.exists;
  const now = Date.now();
  return (
    <div className={`card-node code-node${selected ? ' selected' : ''}`} aria-label={`Código ${codeCardName(card) || 'sem nome'}`}>
      <header className="code-header">
        <Code2 size={16} aria-hidden />
        <div>
          <strong>{codeCardName(card) || 'Código'}</strong>
          <div className="muted">{card.path || 'Escolha a pasta'}</div>
        </div>
        <button
          type="button"
          className="icon-button nodrag"
          title="Abrir em tela cheia"
          aria-label="Abrir"
          disabled={!card.path.trim() || missing}
          onClick={() => openCode(store, card.id)}
        >
          <Maximize2 size={14} aria-hidden />
        </button>
      </header>
      {summary?.repository && (
        <div className="tags">
          <span className="tag">{summary.branch || 'HEAD solto'}</span>
          <span className="tag">{summary.changes === 0 ? 'Sem alterações' : counted(summary.changes, 'alteração', 'alterações')}</span>
        </div>
      )}
      {missing && <p className="muted">Pasta não encontrada</p>}
      {summary?.exists && !summary.repository && <p className="muted">Fora de um repositório git</p>}
      {summary?.exists && summary.repository && summary.recent.length > 0 && (
        <ul className="code-recent">
          {summary.recent.map((change) => (
            <li key={change.path}>
              <button type="button" className="nodrag" title={change.path} onClick={() => openCode(store, card.id, change.path)}>
                <span className={`code-status ${statusKind(change.status)}`} title={statusKind(change.status)}>
                  {statusLetter(change.status)}
                </span>
                <span className="code-file">{lastSegment(change.path)}</span>
                <span className="muted">{changeAge(change.modified, now)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <footer className="muted">
        {data.linked === 0 ? 'Ligue a uma instância para enviar trechos' : counted(data.linked, 'instância ligada', 'instâncias ligadas')}
      </footer>
    </div>
  );
}
