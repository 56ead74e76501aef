// Keeps the ai-memory overview while some workspace has a memory card, and
// mounts the settings dialog when it is open.
import { useEffect } from 'react';
import { memoryCardCreate, refreshMemoryOverview } from '../../core/actions/memory_actions';
import { activeWorkspace } from '../../core/state/app_store';
import { useApp, useAppStore } from '../app_context';
import { lazyView } from '../common/lazy_view';

// The settings dialog loads the first time it opens.
const MemorySettings = lazyView(() => import('./MemorySettings').then((module) => module.MemorySettings));

export function MemoryHost() {
  const store = useAppStore();
  const hasMemory = useApp((state) => state.workspaces.some((workspace) => workspace.memory !== undefined));
  const panelOpen = useApp((state) => state.memoryPanelOpen);
  const settingsOpen = useApp((state) => state.memorySettingsOpen);
  useEffect(() => {
    if (hasMemory) void refreshMemoryOverview(store);
  }, [hasMemory, panelOpen, store]);
  const installed = () => {
    if (!activeWorkspace(store.getState()).memory) memoryCardCreate(store);
  };
  return settingsOpen ? <MemorySettings onInstalled={installed} /> : null;
}
