// What a view holds typed and not yet committed goes out as the view goes,
// and before the page saves on its way out (a reload, the window's close, an
// update), whether or not the field was left.
import { useEffect, useRef } from 'react';
import { holdEdits } from '../../core/model/pending_edits';

export function useHeldEdit(commit: () => void): void {
  const latest = useRef(commit);
  latest.current = commit;
  useEffect(() => {
    const flush = () => latest.current();
    const release = holdEdits(flush);
    return () => {
      flush();
      release();
    };
  }, []);
}
