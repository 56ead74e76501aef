// A Docker card's status, asked on mount, when its folder, compose file or
// image changes, every 20 s while it shows, and on demand.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isShell } from '../../../core/commands/bridge';
import { docker_status } from '../../../core/commands/cards';
import { failedStatus, type DockerStatus } from '../../../core/docker/docker_view';
import { errorText } from '../../../core/error_text';
import type { DockerCard } from '../../../core/model/types';

export function useDockerStatus(card: DockerCard, everyMs: number | null) {
  const [status, setStatus] = useState<DockerStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const latest = useRef(card);
  latest.current = card;
  const refresh = useCallback(async () => {
    if (!isShell() || latest.current.cwd.trim() === '') return;
    setChecking(true);
    try {
      setStatus(await docker_status<DockerStatus>(latest.current));
    } catch (failure) {
      setStatus(failedStatus(errorText(failure)));
    } finally {
      setChecking(false);
    }
  }, []);
  useEffect(() => {
    void refresh();
    if (everyMs === null) return;
    const timer = setInterval(() => void refresh(), everyMs);
    return () => clearInterval(timer);
  }, [refresh, everyMs, card.id, card.cwd, card.compose, card.image]);
  return { status, checking, refresh };
}
