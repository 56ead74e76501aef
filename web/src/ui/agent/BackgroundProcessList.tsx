// The background processes of an instance as cards over its node's top right
// corner (inside it while the node is expanded): what runs and for how long,
// its last output, and a button to stop it or, once it ended, to close its card.
import { CheckCircle2, Loader2, Square, SquareTerminal, XCircle } from 'lucide-react';
import { useEffect, useState } from 'react';
import {
  processElapsed,
  processStatusLabel,
  processTitle,
  processTooltip,
  type BackgroundProcess,
} from '../../core/agent/background_processes';
import { agent_task_stop } from '../../core/commands/agents';
import { errorText } from '../../core/error_text';
import type { BackgroundProcessState } from './use_background_processes';

const TICK_MS = 1000;

interface Props {
  id: string;
  processes: BackgroundProcessState;
  inline: boolean;
  onError: (text: string) => void;
}

export function BackgroundProcessList({ id, processes, inline, onError }: Props) {
  const { cards, running } = processes;
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (running === 0) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [running]);
  if (!cards.length) return null;

  const stop = (taskId: string) => {
    processes.markStopping(taskId);
    agent_task_stop(id, taskId).catch((error) => onError(errorText(error)));
  };
  return (
    <section className={`bg-tasks nodrag nowheel${inline ? ' inline' : ''}`} aria-label="Processos em segundo plano">
      {cards.map((card) => (
        <ProcessCard key={card.taskId} card={card} now={now} onStop={stop} onClose={processes.dismiss} />
      ))}
    </section>
  );
}

interface CardProps {
  card: BackgroundProcess;
  now: number;
  onStop: (taskId: string) => void;
  onClose: (taskId: string) => void;
}

function StatusIcon({ status }: { status?: string }) {
  if (!status) return <Loader2 size={13} className="spin" aria-hidden />;
  if (status === 'failed') return <XCircle size={13} aria-hidden />;
  if (status === 'completed') return <CheckCircle2 size={13} aria-hidden />;
  return <Square size={13} aria-hidden />;
}

function ProcessCard({ card, now, onStop, onClose }: CardProps) {
  const done = Boolean(card.status);
  const body = card.tail || card.summary;
  return (
    <article className={`bg-task ${done ? 'done' : 'running'}${card.status === 'failed' ? ' failed' : ''}`}>
      <header className="bg-task-head">
        <StatusIcon status={card.status} />
        <span className="bg-task-title" title={processTooltip(card) || undefined}>
          {processTitle(card)}
        </span>
        <span className="bg-task-time">{done ? processStatusLabel(card.status!) : processElapsed(card.started, now)}</span>
        {done ? (
          <button type="button" className="link-button" aria-label="Fechar card do processo" onClick={() => onClose(card.taskId)}>
            Fechar
          </button>
        ) : (
          <button type="button" className="link-button" disabled={card.stopping} onClick={() => onStop(card.taskId)}>
            Parar o processo
          </button>
        )}
      </header>
      {card.command && (
        <div className="bg-task-command">
          <SquareTerminal size={12} aria-hidden /> <code>{card.command}</code>
        </div>
      )}
      {body && <pre className="bg-task-tail">{body}</pre>}
      {card.output && <div className="bg-task-log muted small">log: {card.output}</div>}
    </article>
  );
}
