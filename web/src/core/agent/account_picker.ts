// The account picker of an instance's meta line: its choices, the value it
// shows and the notice a choice leaves.
import { ACCOUNT_AUTO } from '../constants';
import type { CliAccount } from '../model/types';
import { accountLabel } from './account_label';

export interface AccountOption {
  value: string;
  label: string;
  description: string;
}

// `current` is the account folder the open session runs on, if any.
export function accountPickerOptions(
  tool: string,
  setting: string,
  accounts: readonly CliAccount[],
  current: string | null,
): AccountOption[] {
  const own = accounts.filter((account) => account.tool === tool);
  return [
    { value: '', label: 'Conta padrão', description: 'Usa o login atual da ferramenta' },
    {
      value: ACCOUNT_AUTO,
      label: setting === ACCOUNT_AUTO ? accountLabel(tool, setting, accounts, current) : 'Rodízio automático',
      description: 'Troca de conta quando o limite estoura',
    },
    ...own.map((account) => ({
      value: account.id,
      label: account.name,
      description: current !== null && account.configDir === current ? 'Em uso agora' : '',
    })),
  ];
}

// A setting naming a removed account shows as the default account.
export function accountPickerValue(tool: string, setting: string, accounts: readonly CliAccount[]): string {
  if (!setting || setting === ACCOUNT_AUTO) return setting;
  return accounts.some((account) => account.tool === tool && account.id === setting) ? setting : '';
}

// The info notice after a choice; none when the session is not open, except
// for a saved account, which names when it applies.
export function accountChoiceNotice(choice: string, name: string, open: boolean): string {
  if (choice === ACCOUNT_AUTO) return open ? 'Rodízio automático ligado. A troca acontece no próximo limite.' : '';
  if (!choice) return open ? 'Conta padrão da CLI escolhida. Reabra a sessão para usá-la.' : '';
  return open ? `Conta: ${name}.` : `Conta: ${name}. Vale ao abrir a sessão.`;
}
