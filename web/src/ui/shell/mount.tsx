// The interface root. The page's entry loads it as a chunk of its own, so that
// the back end is asked for the workspaces before this code is compiled.
import { createRoot } from 'react-dom/client';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { Startup } from './Startup';
import type { StartupPhase } from './startup_load';

export function mountInterface(root: HTMLElement, mirror: WorkspaceSnapshot, first: Promise<StartupPhase>): void {
  createRoot(root).render(<Startup mirror={mirror} first={first} />);
}
