// Where the node's dropped and pasted files go: the open composer's attachment
// step, or a notice when no coordinated session is open to take them.
import { useCallback, useRef } from 'react';

export type AttachFiles = (files: File[]) => Promise<void>;

export const NO_SESSION_TO_ATTACH = 'Abra uma sessão de Claude, Codex, OpenCode ou Cursor para anexar arquivos.';

export function useAttachTarget(setError: (text: string) => void) {
  // Set by the composer while it is mounted.
  const target = useRef<AttachFiles | null>(null);
  const attach = useCallback(
    (files: File[]) => {
      if (files.length === 0) return;
      if (target.current) void target.current(files);
      else setError(NO_SESSION_TO_ATTACH);
    },
    [setError],
  );
  return { target, attach };
}
