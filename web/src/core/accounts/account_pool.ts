// A tool's saved accounts as the back end takes them to pick one: each an
// account folder and its name, in the user's order.
import type { PoolAccount } from '../commands/accounts';
import type { CliAccount } from '../model/types';

export const accountPool = (accounts: readonly CliAccount[], tool: string): PoolAccount[] =>
  accounts.filter((account) => account.tool === tool).map((account) => ({ dir: account.configDir, name: account.name }));
