// The page's context around a store for component tests: the web view's local
// storage, a clipboard that keeps what was copied, and saves that succeed.
import { SessionDirectory } from '../../core/instance/session_directory';
import type { PageContext } from '../../core/page/page_context';
import type { AppStore } from '../../core/state/app_store';

export function testPage(store: AppStore): PageContext & { copied: string[] } {
  const copied: string[] = [];
  return {
    store,
    sessions: new SessionDirectory(),
    saveSnapshot: () => Promise.resolve(),
    storage: localStorage,
    clipboard: {
      writeText: async (text) => {
        copied.push(text);
      },
    },
    copied,
  };
}
