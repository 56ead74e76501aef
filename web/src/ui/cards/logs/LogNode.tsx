// A log card on the canvas: the lines the back end follows for it, live,
// with a filter, the error lines marked and the start/stop and clear buttons.
import { NodeResizer, type NodeProps } from '@xyflow/react';
import { FileText, Play, Square, SquareTerminal, Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { isShell } from '../../../core/commands/bridge';
import { log_clear, log_snapshot, log_start, log_stop } from '../../../core/commands/cards';
import { errorText } from '../../../core/error_text';
import { onLogEvent } from '../../../core/commands/events';
import { appendLines, errorWords, lineClass, shownLines, type LogLine } from '../../../core/logs/log_lines';
import type { LogCard } from '../../../core/model/types';
import { ExpandButton } from '../../common/ExpandButton';
import type { CardFlowNode } from '../card_registry';
import { useRemeasure } from '../use_remeasure';
import { LOG_MIN_SIZE } from './log_sizes';

interface LogEvent {
  card: string;
  lines: LogLine[];
  running: boolean;
}

const FIELD = 'nodrag nopan nowheel';
const FOLLOW_SLACK = 24;

export function LogNode({ id, data, selected }: NodeProps<CardFlowNode>) {
  const card = data.card as LogCard;
  const isFile = card.source === 'file';
  const source = (isFile ? card.path : card.command).trim();
  const [lines, setLines] = useState<LogLine[]>([]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const [filter, setFilter] = useState('');
  const [errorsOnly, setErrorsOnly] = useState(false);
  const [following, setFollowing] = useState(true);
  const list = useRef<HTMLDivElement>(null);
  const latest = useRef(card);
  latest.current = card;
  useRemeasure(id, data);

  useEffect(() => {
    if (!isShell()) return;
    let alive = true;
    const stop = onLogEvent((payload) => {
      const event = payload as LogEvent;
      if (event.card !== card.id) return;
      setRunning(event.running);
      if (event.lines.length > 0) setLines((kept) => appendLines(kept, event.lines));
    });
    log_snapshot<{ lines: LogLine[]; running: boolean }>(card.id)
      .then(async (snapshot) => {
        if (!alive) return;
        setLines((kept) => appendLines(snapshot.lines, kept.filter((line) => line.seq > (snapshot.lines.at(-1)?.seq ?? -1))));
        setRunning(snapshot.running);
        // A file is followed as soon as its card shows.
        const current = latest.current;
        if (current.source === 'file' && current.path.trim() !== '' && !snapshot.running) {
          await log_start(current);
          if (alive) setRunning(true);
        }
      })
      .catch((failure: unknown) => alive && setError(errorText(failure)));
    return () => {
      alive = false;
      stop();
    };
  }, [card.id]);

  const words = useMemo(() => errorWords(card.errors), [card.errors]);
  const shown = useMemo(() => shownLines(lines, filter, errorsOnly, words), [lines, filter, errorsOnly, words]);

  useEffect(() => {
    if (following && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [shown, following]);

  const toggle = async () => {
    setError('');
    try {
      if (running) {
        await log_stop(card.id);
        setRunning(false);
      } else {
        await log_start(card);
        setRunning(true);
      }
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const clear = () => {
    setLines([]);
    log_clear(card.id).catch(() => {});
  };

  const empty = error
    ? ''
    : lines.length > 0
      ? 'Nenhuma linha com esse filtro.'
      : running
        ? 'Aguardando linhas…'
        : source
          ? isFile
            ? 'Clique em ▶ para acompanhar o arquivo.'
            : 'Clique em ▶ para rodar o comando.'
          : 'Configure a fonte do log no painel ao lado.';
  const readers = data.linked;

  return (
    <div className={`card-node log-node${selected ? ' selected' : ''}`} aria-label={`Log ${card.name || 'sem nome'}`}>
      <NodeResizer isVisible={selected} minWidth={LOG_MIN_SIZE.width} minHeight={LOG_MIN_SIZE.height} />
      <header className="log-header">
        {running && <span className="live-mark" aria-label="Ao vivo" />}
        <strong>{card.name || 'Log'}</strong>
        <span className="log-source muted">
          {isFile ? <FileText size={12} aria-hidden /> : <SquareTerminal size={12} aria-hidden />}
          {source || (isFile ? 'Escolha o arquivo no painel' : 'Defina o comando no painel')}
        </span>
        <span className={`tag${running ? ' ok' : ''}`}>{running ? 'Rodando' : 'Parado'}</span>
        <button
          type="button"
          className={`icon-button ${FIELD}`}
          disabled={!isShell() || !source}
          title={running ? (isFile ? 'Parar de acompanhar' : 'Parar o comando') : isFile ? 'Acompanhar o arquivo' : 'Rodar o comando'}
          aria-label={running ? 'Parar log' : 'Iniciar log'}
          onClick={() => void toggle()}
        >
          {running ? <Square size={14} /> : <Play size={14} />}
        </button>
        <button
          type="button"
          className={`icon-button ${FIELD}`}
          disabled={lines.length === 0}
          title="Limpar as linhas mostradas"
          aria-label="Limpar log"
          onClick={clear}
        >
          <Trash2 size={14} />
        </button>
        <ExpandButton id={id} name={card.name || 'Log'} className={FIELD} />
      </header>
      <div className="log-tools">
        <input
          className={FIELD}
          aria-label="Filtrar log"
          placeholder="Filtrar…"
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
        />
        <button
          type="button"
          className={`btn-secondary ${FIELD}`}
          aria-pressed={errorsOnly}
          onClick={() => setErrorsOnly(!errorsOnly)}
        >
          {shown.errors > 0 ? `Erros (${shown.errors})` : 'Erros'}
        </button>
        {!following && (
          <button type="button" className={`btn-secondary ${FIELD}`} onClick={() => setFollowing(true)}>
            Seguir o fim
          </button>
        )}
      </div>
      <div
        ref={list}
        className={`log-lines ${FIELD}`}
        role="log"
        onScroll={(event) => {
          const view = event.currentTarget;
          setFollowing(view.scrollHeight - view.scrollTop - view.clientHeight < FOLLOW_SLACK);
        }}
      >
        {shown.lines.length === 0 && empty && <p className="muted log-empty">{empty}</p>}
        {shown.lines.map((line) => (
          <div key={line.seq} className={`log-line ${lineClass(line.text, words)}`}>
            {line.text || ' '}
          </div>
        ))}
        {error && <p className="log-error">{error}</p>}
      </div>
      <footer className="log-footer muted">
        <span>
          {readers === 0
            ? 'Ligue a um agente para ele ler este log'
            : `${readers} ${readers === 1 ? 'agente lê' : 'agentes leem'} este log${card.notify ? ' · erros vão na próxima tarefa' : ''}`}
        </span>
        <span>
          {lines.length} {lines.length === 1 ? 'linha' : 'linhas'}
        </span>
      </footer>
    </div>
  );
}
