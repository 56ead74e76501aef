// Passwords and tokens of cards never go to the local-storage mirror: inside
// Kestrova the system keyring keeps them, through the back end's save.
import type { WorkspaceSnapshot } from './types';

export function withoutCardSecrets(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return {
    ...snapshot,
    workspaces: snapshot.workspaces.map((workspace) => ({
      ...workspace,
      ...(workspace.apis && {
        apis: workspace.apis.map((card) => ({ ...card, auth: card.auth && { ...card.auth, token: '', password: '' } })),
      }),
      ...(workspace.databases && { databases: workspace.databases.map((card) => ({ ...card, password: '' })) }),
    })),
  };
}
