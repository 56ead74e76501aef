// Loads the snapshot and the page's faces, then shows the application, or the
// storage-error screen until a retry succeeds.
import { useCallback, useEffect, useState } from 'react';
import { errorText } from '../../core/error_text';
import { snapshot_load } from '../../core/model/persistence';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { App } from './App';
import { pageFontsReady } from './page_fonts';
import { StorageError } from './StorageError';

type Phase = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'ready'; snapshot: WorkspaceSnapshot };

export function Startup({ mirror }: { mirror: WorkspaceSnapshot }) {
  const [phase, setPhase] = useState<Phase>({ kind: 'loading' });
  const load = useCallback(() => {
    setPhase({ kind: 'loading' });
    Promise.all([snapshot_load(), pageFontsReady()]).then(
      ([snapshot]) => setPhase({ kind: 'ready', snapshot: snapshot ?? mirror }),
      (error) => setPhase({ kind: 'failed', error: errorText(error) }),
    );
  }, [mirror]);
  useEffect(load, [load]);

  if (phase.kind === 'failed') return <StorageError error={phase.error} onRetry={load} />;
  if (phase.kind === 'ready') return <App snapshot={phase.snapshot} />;
  return null;
}
