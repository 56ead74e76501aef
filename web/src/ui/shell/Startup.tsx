// Loads the snapshot and the page's faces, then shows the application, or the
// storage-error screen until a retry succeeds.
import { useEffect, useState } from 'react';
import { errorText } from '../../core/error_text';
import { snapshot_load } from '../../core/model/persistence';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { App } from './App';
import { pageFontsReady } from './page_fonts';
import { StorageError } from './StorageError';

export type StartupPhase = { kind: 'loading' } | { kind: 'failed'; error: string } | { kind: 'ready'; snapshot: WorkspaceSnapshot };

// One load of the snapshot (`stored`, already asked of the back end) and the
// faces, settled into the phase it ends in; the local mirror stands in when
// the back end keeps no snapshot.
export function startupLoad(stored: Promise<WorkspaceSnapshot | undefined>, mirror: WorkspaceSnapshot): Promise<StartupPhase> {
  return Promise.all([stored, pageFontsReady()]).then(
    ([snapshot]): StartupPhase => ({ kind: 'ready', snapshot: snapshot ?? mirror }),
    (error): StartupPhase => ({ kind: 'failed', error: errorText(error) }),
  );
}

// `first` is the load the page started as its script ran, so the back end
// reads the workspaces while the page renders; a retry starts another.
export function Startup({ mirror, first }: { mirror: WorkspaceSnapshot; first: Promise<StartupPhase> }) {
  const [phase, setPhase] = useState<StartupPhase>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(first);
  useEffect(() => void attempt.then(setPhase), [attempt]);
  const retry = () => {
    setPhase({ kind: 'loading' });
    setAttempt(startupLoad(snapshot_load(), mirror));
  };

  if (phase.kind === 'failed') return <StorageError error={phase.error} onRetry={retry} />;
  if (phase.kind === 'ready') return <App snapshot={phase.snapshot} />;
  return null;
}
