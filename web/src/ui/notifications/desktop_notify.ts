// System notifications through the web view's notification facility. The
// desktop window's shell answers the permission request; a served page gets
// the browser's own prompt.
import { isShell } from '../../core/commands/bridge';

export interface NotificationFacility {
  permission: NotificationPermission;
  requestPermission(): Promise<NotificationPermission>;
}

// A granted permission is kept for the run; a refusal is asked again next time.
export function permissionAsker(facility: () => NotificationFacility | undefined): () => Promise<boolean> {
  let granted = false;
  return async () => {
    if (granted) return true;
    try {
      const current = facility();
      if (!current) return false;
      granted = current.permission === 'granted' || (await current.requestPermission()) === 'granted';
    } catch {
      granted = false;
    }
    return granted;
  };
}

export const notification_permission = permissionAsker(() => globalThis.Notification);

// Shows the notification itself; the caller has checked the permission.
export function showNotification(title: string, body: string): void {
  try {
    const notification = new Notification(title, { body });
    notification.onclick = () => window.focus();
  } catch {
    // A web view without notifications simply shows none.
  }
}

export async function desktop_notify(title: string, body: string): Promise<void> {
  if (isShell() && (await notification_permission())) showNotification(title, body);
}
