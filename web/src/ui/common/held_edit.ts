// What a view holds typed and not yet committed goes out as the view goes
// (`commit`), and before the page saves on its way out (a reload, the
// window's close, an update, the page hidden), whether or not the field was
// left. The page may come back (a hidden tab): the field keeps showing what
// was typed and goes on from there.
import { useEffect, useRef } from 'react';
import { holdEdits } from '../../core/model/pending_edits';

export function useHeldEdit(commit: () => void): void {
  const latest = useRef(commit);
  latest.current = commit;
  useEffect(() => {
    const release = holdEdits(() => latest.current());
    return () => {
      latest.current();
      release();
    };
  }, []);
}
