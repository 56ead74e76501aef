// One start-up load: the snapshot and the first screen’s faces, settled into the phase
// the start screen shows.
import { connectionState } from '../../core/commands/bridge';
import { errorText } from '../../core/error_text';
import type { WorkspaceSnapshot } from '../../core/model/types';
import { pageFontsReady } from '../common/page_fonts';

// `unreachable`: the load failed because no program answered it.
export type StartupPhase =
  | { kind: 'loading' }
  | { kind: 'failed'; error: string; unreachable: boolean }
  | { kind: 'ready'; snapshot: WorkspaceSnapshot };

// `stored` is the snapshot already asked of the back end; the local mirror
// stands in when the back end keeps none.
export function startupLoad(stored: Promise<WorkspaceSnapshot | undefined>, mirror: WorkspaceSnapshot): Promise<StartupPhase> {
  return Promise.all([stored, pageFontsReady()]).then(
    ([snapshot]): StartupPhase => ({ kind: 'ready', snapshot: snapshot ?? mirror }),
    (error): StartupPhase => ({ kind: 'failed', error: errorText(error), unreachable: connectionState() !== 'connected' }),
  );
}
