// Served to a browser, the program cannot open the user's browser itself: the
// page opens the tab while the click that started the login lasts (later a
// popup blocker would refuse it) and sends it to the login page once the tool
// shows the address. The desktop window leaves that to the tool.
//
// Until the login page has loaded (the tool may take a moment to show its
// address, and the login site a while to answer), the tab says what it waits
// for, and where it goes once the address is known, instead of staying blank.
import { hasNativeDialogs, isShell } from '../../core/commands/bridge';
import { safeLinkUrl } from '../../core/agent/safe_url';

export interface LoginTab {
  show(url: string): void;
  // A tab that never reached the login page goes.
  close(): void;
}

// The words of the waiting tab; plain text, which the page's policy allows.
export function loginTabText(toolLabel: string, url = ''): { title: string; body: string } {
  const title = `Login do ${toolLabel}`;
  return url
    ? { title, body: `Abrindo a página de login do ${toolLabel}: ${url}` }
    : { title, body: `Aguardando o ${toolLabel} mostrar a página de login…` };
}

function say(tab: Window, text: { title: string; body: string }): void {
  try {
    tab.document.title = text.title;
    tab.document.body.textContent = text.body;
  } catch {
    // A tab that left the page's origin keeps what it shows.
  }
}

export function openLoginTab(toolLabel: string): LoginTab {
  const tab = isShell() && !hasNativeDialogs() ? window.open('', '_blank') : null;
  if (tab) {
    tab.opener = null;
    say(tab, loginTabText(toolLabel));
  }
  let shown = false;
  return {
    show(url) {
      const safe = safeLinkUrl(url);
      if (!tab || tab.closed || shown || !safe) return;
      shown = true;
      say(tab, loginTabText(toolLabel, safe));
      tab.location.href = safe;
    },
    close() {
      if (tab && !tab.closed && !shown) tab.close();
    },
  };
}
