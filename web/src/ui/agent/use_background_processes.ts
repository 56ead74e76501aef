// An instance's background processes, followed from its node's creation on.
import { useCallback, useEffect, useMemo, useState } from 'react';
import {
  backgroundStep,
  NO_PROCESSES,
  runningCount,
  withoutCard,
  withStopping,
} from '../../core/agent/background_processes';
import { onAgentEvent } from '../../core/commands/events';

export function useBackgroundProcesses(id: string) {
  const [state, setState] = useState(NO_PROCESSES);
  useEffect(
    () =>
      onAgentEvent((event) => {
        if (event.instanceId === id) setState((now) => backgroundStep(now, event));
      }),
    [id],
  );
  const dismiss = useCallback((taskId: string) => setState((now) => withoutCard(now, taskId)), []);
  const markStopping = useCallback((taskId: string) => setState((now) => withStopping(now, taskId)), []);
  return useMemo(
    () => ({
      cards: state.cards,
      running: runningCount(state),
      foreground: state.foreground.length,
      dismiss,
      markStopping,
    }),
    [state, dismiss, markStopping],
  );
}

export type BackgroundProcessState = ReturnType<typeof useBackgroundProcesses>;
