// How the instance's account is named in its meta line and account prompts.
import { ACCOUNT_AUTO } from '../constants';
import type { CliAccount } from '../model/types';

// `current` is the account folder the open session uses, if any.
export function accountLabel(tool: string, setting: string, accounts: readonly CliAccount[], current: string | null): string {
  if (tool === 'cursor') return 'conta do Cursor';
  if (tool === 'opencode') return 'keys do OpenCode';
  const ofTool = accounts.filter((account) => account.tool === tool);
  if (setting === ACCOUNT_AUTO) {
    const inUse = current === null ? undefined : ofTool.find((account) => account.configDir === current);
    return inUse ? `rodízio · ${inUse.name}` : 'rodízio automático';
  }
  if (setting) return ofTool.find((account) => account.id === setting)?.name ?? 'conta removida';
  return 'conta padrão';
}

// The account prompt's header: the reason and where it happened. A label that
// already says "conta" is not given the word again.
export function accountChoiceHeader(reason: string, label: string): string {
  return label.startsWith('conta ') ? `${reason} na ${label}` : `${reason} na conta ${label}`;
}
