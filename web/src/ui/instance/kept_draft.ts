// The composer's unsent text outlives a reload of the page: the tab's own
// storage keeps it per instance until it is sent or cleared.
import { createDraftStore, type DraftStore } from '../../core/composer/composer_draft';

const keyOf = (instanceId: string) => `kestrova.draft.${instanceId}`;

// Storage may be refused (private modes, a full quota): the draft then lives in memory only.
function readKept(key: string): string {
  try {
    return window.sessionStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

function writeKept(key: string, text: string): void {
  try {
    if (text) window.sessionStorage.setItem(key, text);
    else window.sessionStorage.removeItem(key);
  } catch {
    // Kept in memory only.
  }
}

export function keptDraftStore(instanceId: string): DraftStore {
  const key = keyOf(instanceId);
  const draft = createDraftStore();
  const text = readKept(key);
  if (text) draft.setState({ text });
  draft.subscribe((now, before) => {
    if (now.text !== before.text) writeKept(key, now.text);
  });
  return draft;
}
