// The agent notices in a corner of the window; each leads to its instance and
// closes itself after its display time.
import { CircleCheck, CircleHelp, CircleX, X } from 'lucide-react';
import { useEffect } from 'react';
import { createPortal } from 'react-dom';
import { useStore } from 'zustand';
import { CORNER_NOTICE_MS, type CornerNotice, type CornerNotices as Notices } from '../../core/notifications/corner_notices';
import { openInstance } from '../../core/notifications/open_instance';
import { useAppStore } from '../app_context';
import { alertsOf } from './agent_alerts';

const ICONS = { done: CircleCheck, question: CircleHelp, error: CircleX };

export function CornerNotices() {
  const { notices } = alertsOf(useAppStore());
  const list = useStore(notices.store);
  if (!list.length) return null;
  return createPortal(
    <div className="corner-notices" aria-live="polite">
      {list.map((notice) => (
        <CornerNoticeView key={notice.id} notice={notice} notices={notices} />
      ))}
    </div>,
    document.body,
  );
}

function CornerNoticeView({ notice, notices }: { notice: CornerNotice; notices: Notices }) {
  const store = useAppStore();
  const { id, shownAt, kind } = notice;
  useEffect(() => {
    const timer = setTimeout(() => notices.dismiss(id), Math.max(0, shownAt + CORNER_NOTICE_MS[kind] - Date.now()));
    return () => clearTimeout(timer);
  }, [id, shownAt, kind, notices]);
  const Icon = ICONS[kind];
  return (
    <div className={`corner-notice ${kind}`} role={kind === 'done' ? 'status' : 'alert'}>
      <button
        type="button"
        className="corner-notice-open"
        title="Abrir o card"
        onClick={() => {
          notices.dismiss(id);
          openInstance(store, notice.instanceId, false);
        }}
      >
        <Icon size={16} aria-hidden />
        <span className="corner-notice-text">
          <strong>{notice.title}</strong>
          <span>{notice.body}</span>
        </span>
      </button>
      <button type="button" className="icon-button" title="Fechar" aria-label="Fechar" onClick={() => notices.dismiss(id)}>
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
