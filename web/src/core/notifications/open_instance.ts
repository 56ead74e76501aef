// Bringing an instance into view from a notice: its workspace becomes active,
// settings close and the canvas is asked to show it.
import { requestFocus, type AppStore } from '../state/app_store';

export function openInstance(store: AppStore, instanceId: string, soft: boolean): void {
  const workspace = store.getState().workspaces.find((entry) => entry.nodes.some((node) => node.id === instanceId));
  if (!workspace) return;
  store.setState({ active: workspace.id, settingsOpen: false });
  requestFocus(store, instanceId, soft);
}
