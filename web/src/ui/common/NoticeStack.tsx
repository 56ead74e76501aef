// Short notices that close themselves unless held: an instance node's, on its
// stage, or the page's toasts, centred above the status bar.
import { AlertTriangle, Copy, Info, X, XCircle } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { isLongNotice, NOTICE_MS, type Notice } from '../../core/state/notices';
import { TOAST_MS } from '../../core/notifications/toasts';

const ICONS = { error: XCircle, warning: AlertTriangle, info: Info };

const LOOKS = {
  node: { stack: 'terminal-notices nodrag', item: 'terminal-notice', text: 'notice-text', shownFor: NOTICE_MS },
  page: { stack: 'toasts', item: 'toast', text: 'toast-text', shownFor: TOAST_MS },
};

type Look = (typeof LOOKS)[keyof typeof LOOKS];

interface Props {
  notices: Notice[];
  onDismiss: (id: number) => void;
  place?: keyof typeof LOOKS;
  // Shown before the notices, such as an offer the node makes.
  head?: ReactNode;
}

export function NoticeStack({ notices, onDismiss, place = 'node', head }: Props) {
  if (!notices.length && !head) return null;
  const look = LOOKS[place];
  return (
    <div className={look.stack} aria-live="polite">
      {head}
      {notices.map((notice) => (
        <NoticeItem key={notice.id} notice={notice} look={look} onDismiss={onDismiss} />
      ))}
    </div>
  );
}

function NoticeItem({ notice, look, onDismiss }: { notice: Notice; look: Look; onDismiss: (id: number) => void }) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [copied, setCopied] = useState(false);
  // Time already spent, so that a held notice resumes with the rest.
  const spent = useRef(0);
  useEffect(() => {
    spent.current = 0;
  }, [notice.id, notice.kind]);
  const held = hovered || focused || expanded || notice.lasting === true;
  const shownFor = look.shownFor[notice.kind];
  useEffect(() => {
    if (held) return;
    const started = Date.now();
    const timer = setTimeout(() => onDismiss(notice.id), Math.max(0, shownFor - spent.current));
    return () => {
      clearTimeout(timer);
      spent.current += Date.now() - started;
    };
  }, [held, notice.id, shownFor, onDismiss]);

  const Icon = ICONS[notice.kind];
  const long = isLongNotice(notice.text);
  const error = notice.kind === 'error';
  return (
    <div
      className={`${look.item} ${notice.kind}${long && !expanded ? ' clamped' : ''}`}
      role={error ? 'alert' : 'status'}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
    >
      <Icon size={14} aria-hidden />
      <span className={look.text}>{notice.text}</span>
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
