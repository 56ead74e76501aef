// What a view holds typed and not yet committed goes out as the view goes
// (`commit`), and before the page saves on its way out (a reload, the
// window's close, an update, the page hidden), whether or not the field was
// left. The page may come back (a hidden tab), so the way out only `send`s
// what was typed: the field keeps showing it as typed and goes on from there.
import { useEffect, useRef } from 'react';
import { holdEdits } from '../../core/model/pending_edits';

export function useHeldEdit(commit: () => void, send: () => void = commit): void {
  const latest = useRef({ commit, send });
  latest.current = { commit, send };
  useEffect(() => {
    const release = holdEdits(() => latest.current.send());
    return () => {
      latest.current.commit();
      release();
    };
  }, []);
}
