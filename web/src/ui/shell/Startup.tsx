// Shows the application once the start-up load is done, or the storage-error
// screen until a retry succeeds.
import { useState } from 'react';
import { snapshot_load } from '../../core/state/persistence';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { App } from './App';
import { StorageError } from './StorageError';
import { startupLoad, type StartupPhase } from './startup_load';

// `first` is how the load the page started as its script ran came out; a
// retry starts another.
export function Startup({ mirror, first }: { mirror: WorkspaceSnapshot; first: StartupPhase }) {
  const [phase, setPhase] = useState(first);
  const retry = () => {
    setPhase({ kind: 'loading' });
    void startupLoad(snapshot_load(), mirror).then(setPhase);
  };

  if (phase.kind === 'failed') return <StorageError error={phase.error} onRetry={retry} />;
  if (phase.kind === 'ready') return <App snapshot={phase.snapshot} />;
  return null;
}
