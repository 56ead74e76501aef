// The composer's task run apart: by a sub-agent of this Claude Code session that
// knows the conversation, or by a worker in a session of its own with the tool,
// model and effort chosen here.
import { Layers } from 'lucide-react';
import { useState, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import type { SubAgentChoice } from '../../core/agent/model_subagent';
import { historyOffered } from '../../core/composer/background_task';
import { Modal } from '../common/Modal';
import { SubAgentFields } from './SubAgentFields';

export type BackgroundChoice = { withHistory: true } | { withHistory: false; choice: SubAgentChoice };

interface Props {
  task: string;
  instanceTool: string;
  // The tool, model and effort the node's meta line shows.
  shown: SubAgentChoice;
  onSubmit: (choice: BackgroundChoice) => void;
  onClose: () => void;
}

export function BackgroundDialog({ task, instanceTool, shown, onSubmit, onClose }: Props) {
  const [choice, setChoice] = useState(shown);
  const [withHistory, setWithHistory] = useState(true);
  const offered = historyOffered(instanceTool, shown, choice);
  const submit = () => onSubmit(offered && withHistory ? { withHistory: true } : { withHistory: false, choice });
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') onClose();
    else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) submit();
    else return;
    event.preventDefault();
    event.stopPropagation();
  };
  return createPortal(
    <div className="background-dialog" onKeyDown={onKeyDown}>
      <Modal title="Enviar em segundo plano" description="o terminal fica livre" onClose={onClose} small>
        <blockquote className="background-task">{task}</blockquote>
        <SubAgentFields choice={choice} onChange={setChoice} label="segundo plano" />
        {offered ? (
          <label className="check-row">
            <input type="checkbox" checked={withHistory} onChange={(event) => setWithHistory(event.target.checked)} /> Levar o
            histórico desta conversa
            <p className="hint muted">
              Um sub-agente do Claude desta sessão faz a tarefa já sabendo o que foi conversado. Desmarcado, ela roda numa
              sessão própria, que começa do zero.
            </p>
          </label>
        ) : (
          <p className="hint muted">
            Roda numa sessão própria, com a mesma pasta, cards e papel deste terminal. Ela começa sem o histórico desta
            conversa: a tarefa precisa dizer tudo o que importa. O andamento aparece num card ligado a este terminal, e o
            resultado entra na conversa.
          </p>
        )}
        <footer className="modal-actions">
          <span className="muted small">
            <kbd>Ctrl</kbd> <kbd>Enter</kbd> envia
          </span>
          <button type="button" className="btn-secondary" onClick={onClose}>
            Cancelar
          </button>
          <button type="button" className="btn-primary" autoFocus onClick={submit}>
            <Layers size={14} aria-hidden /> Rodar em segundo plano
          </button>
        </footer>
      </Modal>
    </div>,
    document.body,
  );
}
