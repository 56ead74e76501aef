// Shows the application once the start-up load is done, or the storage-error
// screen until a retry succeeds. A load the connection cut is asked again by
// itself once the program answers; a program that is a later run is said so.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { connectionState, onConnectionChange } from '../../core/commands/bridge';
import { snapshot_load } from '../../core/state/persistence';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { App } from './App';
import { EarlierRun, Unreachable } from './ConnectionScreens';
import { StorageError } from './StorageError';
import { startupLoad, type StartupPhase } from './startup_load';

// `first` is how the load the page started as its script ran came out; a
// retry starts another.
export function Startup({ mirror, first }: { mirror: WorkspaceSnapshot; first: StartupPhase }) {
  const [phase, setPhase] = useState(first);
  const connection = useSyncExternalStore(onConnectionChange, connectionState);
  const retry = useCallback(() => {
    setPhase({ kind: 'loading' });
    void startupLoad(snapshot_load(), mirror).then(setPhase);
  }, [mirror]);
  const unreachable = phase.kind === 'failed' && phase.unreachable;
  useEffect(() => {
    if (unreachable && connection === 'connected') retry();
  }, [unreachable, connection, retry]);

  if (phase.kind === 'ready') return <App snapshot={phase.snapshot} />;
  if (connection === 'refused') return <EarlierRun />;
  if (unreachable) return <Unreachable lost={connection === 'lost'} />;
  if (phase.kind === 'failed') return <StorageError error={phase.error} onRetry={retry} />;
  return null;
}
