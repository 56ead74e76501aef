// The first pending permission request of a coordinated session, answered in
// the node.
import { AlertTriangle } from 'lucide-react';
import { useState } from 'react';
import { agent_permission } from '../../core/commands/agents';
import { errorText } from '../../core/error_text';
import { textOf, type Payload } from '../../core/agent/payload';
import { ToolCallView } from './ToolCallView';

interface Props {
  id: string;
  approval: Payload;
  cwd: string;
  onAnswered: (requestId: unknown) => void;
  onError: (text: string) => void;
}

export function ApprovalPrompt({ id, approval, cwd, onAnswered, onError }: Props) {
  const [answering, setAnswering] = useState(false);
  const toolName = textOf(approval, 'toolName');
  const requestId = textOf(approval, 'requestId');
  const label = textOf(approval, 'workerLabel');
  const answer = async (allow: boolean) => {
    setAnswering(true);
    try {
      await agent_permission(id, requestId, allow);
      onAnswered(approval.requestId);
    } catch (error) {
      onError(errorText(error));
    } finally {
      setAnswering(false);
    }
  };
  return (
    <div className="approval-prompt nodrag nopan" role="group" aria-label="Pedido de permissão">
      <header>
        <AlertTriangle size={14} aria-hidden /> Permissão: {toolName}
        {approval.worker && label ? ` · tarefa em segundo plano (${label})` : ''}
      </header>
      {toolName !== '' && !toolName.includes('/') && (
        <ToolCallView call={{ id: requestId || 'approval', name: toolName, input: approval.input }} cwd={cwd} compact={false} />
      )}
      <details>
        <summary>Entrada completa</summary>
        <pre>{JSON.stringify(approval.input ?? null, null, 2)}</pre>
      </details>
      <footer>
        <span className="muted">O agente aguarda sua decisão.</span>
        <button type="button" className="btn-secondary" disabled={answering} onClick={() => void answer(false)}>
          Negar
        </button>
        <button type="button" className="btn-primary" disabled={answering} onClick={() => void answer(true)}>
          Permitir esta ação
        </button>
      </footer>
    </div>
  );
}
