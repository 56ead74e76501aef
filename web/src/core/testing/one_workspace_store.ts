// An application store holding one workspace "w1" with the given instances,
// and the given accounts.
import type { CliAccount, InstanceData } from '../model/types';
import { createAppStore, type AppState } from '../state/app_store';

export const oneWorkspaceStore = (accounts: CliAccount[] = [], instances: Record<string, InstanceData> = {}) =>
  createAppStore({
    version: 1,
    global: '',
    workspaces: [
      {
        id: 'w1',
        name: 'w1',
        cwd: '',
        instructions: '',
        nodes: Object.entries(instances).map(([id, data]) => ({
          id,
          type: 'terminal',
          dragHandle: '.terminal-drag',
          position: { x: 0, y: 0 },
          data,
        })),
        edges: [],
      },
    ],
    accounts,
  });

// The stored data of an instance of the store.
export const storedData = (state: AppState, id: string): InstanceData | undefined =>
  state.workspaces.flatMap((workspace) => workspace.nodes).find((node) => node.id === id)?.data;
