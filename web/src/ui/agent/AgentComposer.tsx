// The task field under a coordinated session: Enter sends, Escape cancels the
// running turn, /clear starts a new conversation and /compact summarises it.
import { useRef, useState, type KeyboardEvent } from 'react';
import type { AgentStatus } from '../../core/agent/agent_status';
import { agent_clear, agent_interrupt, agent_send } from '../../core/commands/agents';
import { historyAdd, historyRead } from '../../core/composer/composer_history';
import { walkHistory, type HistoryWalk } from '../../core/composer/history_walk';
import { parseSlash } from '../../core/composer/slash_commands';
import { errorText } from '../../core/error_text';
import { emitBus } from '../event_bus';
import type { Notices } from '../instance/use_notices';
import { ActivityStrip } from './ActivityStrip';

interface Props {
  id: string;
  name: string;
  status: AgentStatus;
  notices: Notices;
  onCompact: () => Promise<void>;
}

export function AgentComposer({ id, name, status, notices, onCompact }: Props) {
  const { turn } = status;
  const approvalPending = status.approvals.length > 0;
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const walk = useRef<HistoryWalk | null>(null);
  const edit = (value: string) => {
    walk.current = null;
    setText(value);
  };
  const { notify, setError } = notices;

  const clearConversation = async () => {
    try {
      await agent_clear(id);
      emitBus('conversation-reset', id);
      setText('');
      notify('Conversa nova iniciada.', 'info');
    } catch (error) {
      setError(errorText(error));
    }
  };

  const send = async () => {
    if (text.trim() === '' || sending || approvalPending) return;
    const slash = parseSlash(text);
    // Commands whose panels are not here yet are neither run nor sent as tasks.
    if (slash) {
      if (slash.command === 'clear') await clearConversation();
      if (slash.command === 'compact') {
        try {
          await onCompact();
          setText('');
        } catch (error) {
          setError(errorText(error));
        }
      }
      return;
    }
    setSending(true);
    try {
      await agent_send({ id, text: text.trim() });
      historyAdd(id, text);
      edit('');
      setError('');
    } catch (error) {
      setError(errorText(error));
    } finally {
      setSending(false);
    }
  };

  const cancel = () => {
    if (turn === 'working') agent_interrupt(id).catch((error) => setError(errorText(error)));
  };

  // ArrowUp only from the first line, ArrowDown only from the last, with no selection.
  const walkKey = (event: KeyboardEvent<HTMLTextAreaElement>, direction: 'up' | 'down') => {
    const field = event.currentTarget;
    const caret = field.selectionStart;
    if (caret !== field.selectionEnd) return;
    const onEdge = direction === 'up' ? !text.slice(0, caret).includes('\n') : !text.slice(caret).includes('\n');
    const step = onEdge ? walkHistory(historyRead(id), walk.current, direction, text) : null;
    if (!step) return;
    event.preventDefault();
    walk.current = step.walk;
    setText(step.text);
    requestAnimationFrame(() => field.setSelectionRange(step.text.length, step.text.length));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing) return;
    const plain = !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey;
    if (event.key === 'Escape' && turn === 'working') {
      event.preventDefault();
      cancel();
    } else if (plain && (event.key === 'ArrowUp' || event.key === 'ArrowDown')) {
      walkKey(event, event.key === 'ArrowUp' ? 'up' : 'down');
    } else if (event.key === 'Enter' && !event.shiftKey && !event.ctrlKey && !event.metaKey) {
      const field = event.currentTarget;
      const caret = field.selectionStart;
      // A backslash before the caret continues the task on a new line.
      if (caret === field.selectionEnd && text[caret - 1] === '\\') {
        event.preventDefault();
        edit(`${text.slice(0, caret - 1)}\n${text.slice(caret)}`);
        return;
      }
      event.preventDefault();
      void send();
    }
  };

  return (
    <form
      className="agent-input nodrag nopan"
      onSubmit={(event) => {
        event.preventDefault();
        void send();
      }}
    >
      <ActivityStrip activities={status.activities} />
      <div className="composer-row">
        <span className="composer-prompt" aria-hidden>
          ❯
        </span>
        <textarea
          className="agent-composer-field"
          rows={2}
          aria-label={`Tarefa para ${name}`}
          placeholder={
            turn === 'idle'
              ? `Envie uma tarefa para ${name}… / comandos · @ arquivos`
              : 'Turno em andamento… Enter coloca na fila · Esc cancela o turno'
          }
          value={text}
          onChange={(event) => edit(event.target.value)}
          onKeyDown={onKeyDown}
        />
      </div>
      <div className="composer-tools">
        <span className="muted small">Enter envia · / comandos</span>
        {turn !== 'idle' && (
          <button
            type="button"
            className="btn-secondary"
            title="Cancelar o turno atual (Esc). A sessão continua aberta."
            disabled={turn === 'cancelling'}
            onClick={cancel}
          >
            Cancelar
          </button>
        )}
        <button type="submit" className="btn-primary" disabled={text.trim() === '' || sending || approvalPending}>
          Enviar
        </button>
      </div>
    </form>
  );
}
