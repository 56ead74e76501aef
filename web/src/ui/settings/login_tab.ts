// Served to a browser, the program cannot open the user's browser itself: the
// page opens the tab while the click that started the login lasts (later a
// popup blocker would refuse it) and sends it to the login page once the tool
// shows the address. The desktop window leaves that to the tool.
import { hasNativeDialogs, isShell } from '../../core/commands/bridge';
import { safeLinkUrl } from '../../core/agent/safe_url';

export interface LoginTab {
  show(url: string): void;
  // A tab that never reached the login page goes.
  close(): void;
}

export function openLoginTab(): LoginTab {
  const tab = isShell() && !hasNativeDialogs() ? window.open('', '_blank') : null;
  if (tab) tab.opener = null;
  let shown = false;
  return {
    show(url) {
      const safe = safeLinkUrl(url);
      if (!tab || tab.closed || shown || !safe) return;
      shown = true;
      tab.location.href = safe;
    },
    close() {
      if (tab && !tab.closed && !shown) tab.close();
    },
  };
}
