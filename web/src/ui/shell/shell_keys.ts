// Window-level keys of the shell.
import type { AppStore } from '../../core/state/app_store';

export function handleShellKey(store: AppStore, event: KeyboardEvent): void {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  store.setState({ menu: null, modal: null, settingsOpen: false, selectedLink: null });
}
