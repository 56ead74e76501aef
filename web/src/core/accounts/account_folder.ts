// The folder a new command-line account keeps its login in: a hidden folder
// of the home folder named after the tool and the account.
import { newId } from '../ids';
import type { CliAccount } from '../model/types';

const SLUG_LENGTH = 40;

// The account's name as a folder name: ASCII letters, digits, "_" and "-".
export function account_folder_slug(name: string): string {
  const slug = name
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9_-]/g, '')
    .replace(/-+/g, '-')
    .replace(/^-|-$/g, '')
    .slice(0, SLUG_LENGTH);
  return slug || 'conta';
}

// "<home>/.<tool>-<slug>", followed by "-2", "-3"… while an account has it.
export function accountFolder(home: string, tool: CliAccount['tool'], name: string, accounts: readonly CliAccount[]): string {
  const base = `${home.replace(/[/\\]$/, '')}/.${tool}-${account_folder_slug(name)}`;
  const taken = new Set(accounts.map((account) => account.configDir));
  let folder = base;
  for (let suffix = 2; taken.has(folder); suffix++) folder = `${base}-${suffix}`;
  return folder;
}

// The list with a new account named `name` (trimmed) at its end.
export function withNewAccount(accounts: readonly CliAccount[], home: string, tool: CliAccount['tool'], name: string): CliAccount[] {
  const trimmed = name.trim();
  return [...accounts, { id: newId(), tool, name: trimmed, configDir: accountFolder(home, tool, trimmed, accounts) }];
}
