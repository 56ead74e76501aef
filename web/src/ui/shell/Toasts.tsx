// The page's toasts: each clears itself after its time unless the pointer or
// the focus holds it. Above them, for as long as it holds, why something the
// user opened does not show: its code comes from the program, which does not answer.
import { WifiOff } from 'lucide-react';
import { useCallback, useSyncExternalStore } from 'react';
import { dismissToast } from '../../core/notifications/toasts';
import { useApp, useAppStore } from '../app_context';
import { onViewsWaiting, viewsWaiting } from '../common/lazy_view';
import { NoticeStack } from '../common/NoticeStack';

export function Toasts() {
  const store = useAppStore();
  const toasts = useApp((state) => state.toasts);
  const dismiss = useCallback((id: number) => dismissToast(store, id), [store]);
  const waiting = useSyncExternalStore(onViewsWaiting, viewsWaiting);
  const head = waiting && (
    <div className="toast warning" role="status">
      <WifiOff size={14} aria-hidden />
      <span className="toast-text">Sem conexão com o Kestrova: o que você abriu aparece assim que a conexão voltar.</span>
    </div>
  );
  return <NoticeStack notices={toasts} onDismiss={dismiss} place="page" head={head} />;
}
