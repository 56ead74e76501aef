// The node's notice stack as React state.
import { useCallback, useMemo, useState } from 'react';
import { withError, withNotice, withoutNotice, type Notice, type NoticeKind } from '../../core/state/notices';

export function useNotices() {
  const [notices, setNotices] = useState<Notice[]>([]);
  const notify = useCallback((text: string, kind?: NoticeKind) => setNotices((list) => withNotice(list, text, kind)), []);
  const setError = useCallback((text: string) => setNotices((list) => withError(list, text)), []);
  const dismiss = useCallback((id: number) => setNotices((list) => withoutNotice(list, id)), []);
  return useMemo(() => ({ notices, notify, setError, dismiss }), [notices, notify, setError, dismiss]);
}

export type Notices = ReturnType<typeof useNotices>;
