// The page's toasts: each clears itself after its time unless the pointer or
// the focus holds it.
import { useCallback } from 'react';
import { dismissToast } from '../../core/notifications/toasts';
import { useApp, useAppStore } from '../app_context';
import { NoticeStack } from '../common/NoticeStack';

export function Toasts() {
  const store = useAppStore();
  const toasts = useApp((state) => state.toasts);
  const dismiss = useCallback((id: number) => dismissToast(store, id), [store]);
  return <NoticeStack notices={toasts} onDismiss={dismiss} place="page" />;
}
