// An application store holding one empty workspace "w1" and the given accounts.
import type { CliAccount } from '../model/types';
import { createAppStore } from '../state/app_store';

export const oneWorkspaceStore = (accounts: CliAccount[] = []) =>
  createAppStore({
    version: 1,
    global: '',
    workspaces: [{ id: 'w1', name: 'w1', cwd: '', instructions: '', nodes: [], edges: [] }],
    accounts,
  });
