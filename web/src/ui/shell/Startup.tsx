// Shows the application once the start-up load is done, or the storage-error
// screen until a retry succeeds.
import { useEffect, useState } from 'react';
import { snapshot_load } from '../../core/state/persistence';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { App } from './App';
import { StorageError } from './StorageError';
import { startupLoad, type StartupPhase } from './startup_load';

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
