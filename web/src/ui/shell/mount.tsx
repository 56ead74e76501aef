// The interface root. The page's entry loads it as a chunk of its own, so that
// the back end is asked for the workspaces before this code is compiled.
import { createRoot } from 'react-dom/client';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { Startup } from './Startup';
import type { StartupPhase } from './startup_load';

// The first render waits for the start-up load, so that it draws the
// workspaces at once instead of an empty page first.
export function mountInterface(root: HTMLElement, mirror: WorkspaceSnapshot, first: Promise<StartupPhase>): void {
  void first.then((phase) => createRoot(root).render(<Startup mirror={mirror} first={phase} />));
}
