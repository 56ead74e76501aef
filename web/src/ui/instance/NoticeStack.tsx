// Short messages of an instance node that close themselves unless held.
import { AlertTriangle, Copy, Info, X, XCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { isLongNotice, NOTICE_MS, type Notice } from '../../core/instance/notices';

const ICONS = { error: XCircle, warning: AlertTriangle, info: Info };

export function NoticeStack({ notices, onDismiss }: { notices: Notice[]; onDismiss: (id: number) => void }) {
  if (!notices.length) return null;
  return (
    <div className="terminal-notices nodrag" aria-live="polite">
      {notices.map((notice) => (
        <NoticeItem key={notice.id} notice={notice} onDismiss={onDismiss} />
      ))}
    </div>
  );
}

function NoticeItem({ notice, onDismiss }: { notice: Notice; onDismiss: (id: number) => void }) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  // Time already spent, so that a held notice resumes with the rest.
  const spent = useRef(0);
  useEffect(() => {
    spent.current = 0;
  }, [notice.id, notice.kind]);
  const held = hovered || focused || expanded;
  useEffect(() => {
    if (held) return;
    const started = Date.now();
    const timer = setTimeout(() => onDismiss(notice.id), Math.max(0, NOTICE_MS[notice.kind] - spent.current));
    return () => {
      clearTimeout(timer);
      spent.current += Date.now() - started;
    };
  }, [held, notice.id, notice.kind, onDismiss]);

  const Icon = ICONS[notice.kind];
  const long = isLongNotice(notice.text);
  const error = notice.kind === 'error';
  return (
    <div
      className={`terminal-notice ${notice.kind}${error ? ' terminal-error' : ''}${long && !expanded ? ' clamped' : ''}`}
      role={error ? 'alert' : 'status'}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
    >
      <Icon size={14} aria-hidden />
      <span className="notice-text">{notice.text}</span>
      {notice.count > 1 && (
        <span className="notice-count" title="Vezes que apareceu">
          ×{notice.count}
        </span>
      )}
      {long && (
        <button type="button" className="link-button" onClick={() => setExpanded(!expanded)}>
          {expanded ? 'Mostrar menos' : 'Mostrar tudo'}
        </button>
      )}
      <button
        type="button"
        className="icon-button"
        aria-label="Copiar mensagem"
        title={copied ? 'Copiado' : 'Copiar mensagem'}
        onClick={() =>
          navigator.clipboard?.writeText(notice.text).then(
            () => setCopied(true),
            () => {},
          )
        }
      >
        <Copy size={12} aria-hidden />
      </button>
      <button type="button" className="icon-button" aria-label="Fechar aviso" title="Fechar" onClick={() => onDismiss(notice.id)}>
        <X size={12} aria-hidden />
      </button>
    </div>
  );
}
