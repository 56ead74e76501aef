// A code card's summary, asked on mount, when its folder changes, after a Git
// action of the page and every 15 s while it shows; a failure shows nothing
// until the next answer.
import { useEffect, useState } from 'react';
import { isShell } from '../../../core/commands/bridge';
import { code_summary } from '../../../core/commands/cards';
import type { CodeSummary } from '../../../core/code/code_summary';
import { useApp } from '../../app_context';

export function useCodeSummary(path: string, everyMs: number): CodeSummary | null {
  const [summary, setSummary] = useState<CodeSummary | null>(null);
  const repoChanges = useApp((state) => state.repoChanges);
  useEffect(() => setSummary(null), [path]);
  useEffect(() => {
    if (!isShell() || path.trim() === '') return;
    let live = true;
    const refresh = () =>
      code_summary<CodeSummary>(path).then(
        (next) => live && setSummary(next),
        () => live && setSummary(null),
      );
    void refresh();
    const timer = setInterval(() => void refresh(), everyMs);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [path, everyMs, repoChanges]);
  return summary;
}
