// "Contas": the default and the saved Claude Code and Codex logins, each in
// its own folder, with their login state and usage, and the Cursor account of
// this computer.
import { useMemo } from 'react';
import type { CliAccount } from '../../core/model/types';
import { withNewAccount } from '../../core/accounts/account_folder';
import { defaultCliAccount } from '../../core/accounts/account_view';
import { useApp, useAppStore } from '../app_context';
import { AccountGroup } from './AccountGroup';
import { CursorAccountRow } from './CursorAccountRow';
import { useAccountViews } from './use_account_views';

const TOOLS: readonly CliAccount['tool'][] = ['claude', 'codex'];
const DEFAULTS = TOOLS.map(defaultCliAccount);

export function AccountsSection() {
  const store = useAppStore();
  const accounts = useApp((state) => state.accounts);
  const home = useApp((state) => state.home);
  const listed = useMemo(() => [...DEFAULTS, ...accounts], [accounts]);
  const actions = useAccountViews(listed);

  const add = (tool: CliAccount['tool'], name: string) =>
    store.setState((state) => ({ accounts: withNewAccount(state.accounts, home, tool, name) }));
  // A login of the account ends first; neither its login nor its folder is removed.
  const remove = async (account: CliAccount) => {
    if (actions.views[account.id]?.login && !(await actions.cancelLogin(account))) return;
    store.setState((state) => ({ accounts: state.accounts.filter((entry) => entry.id !== account.id) }));
  };

  return (
    <section className="settings-section">
      <span className="eyebrow">Rodízio de contas</span>
      <h1>Contas</h1>
      <p className="settings-subtitle">
        Cadastre cada login uma vez. Cada conta guarda o próprio login, então trocar de conta não pede login de novo.
      </p>
      {DEFAULTS.map((standard) => (
        <AccountGroup
          key={standard.tool}
          tool={standard.tool}
          standard={standard}
          accounts={accounts.filter((account) => account.tool === standard.tool)}
          actions={actions}
          canAdd={home !== ''}
          onAdd={(name) => add(standard.tool, name)}
          onRemove={(account) => void remove(account)}
        />
      ))}
      <CursorAccountRow />
      <p className="hint muted">
        Para alternar sozinho, escolha <strong>Rodízio automático</strong> no campo Conta da instância. A sessão abre na
        conta com mais folga e troca quando uma passa de 95% ou estoura o limite, mantendo a conversa.
      </p>
    </section>
  );
}
