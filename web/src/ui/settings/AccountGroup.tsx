// One tool's saved accounts in "Contas", with the row that adds one.
import { useState } from 'react';
import { EMPTY_VIEW } from '../../core/accounts/account_view';
import { toolInfo } from '../../core/constants';
import type { CliAccount } from '../../core/model/types';
import { counted } from '../../core/text';
import { AccountRow } from './AccountRow';
import type { AccountActions } from './use_account_views';
import { useFocusedGroup } from './use_focused_group';
import { isCommitEnter } from '../common/enter_commits';

interface Props {
  tool: CliAccount['tool'];
  // The tool's own login, listed first.
  standard: CliAccount;
  accounts: readonly CliAccount[];
  actions: AccountActions;
  // Adding waits for the home folder, where the accounts' folders go.
  canAdd: boolean;
  onAdd: (name: string) => void;
  onRemove: (account: CliAccount) => void;
}

export function AccountGroup({ tool, standard, accounts, actions, canAdd, onAdd, onRemove }: Props) {
  const info = toolInfo(tool)!;
  const group = useFocusedGroup<HTMLDivElement>(tool);
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [armed, setArmed] = useState<string | null>(null);
  const close = () => {
    setAdding(false);
    setName('');
  };
  const add = () => {
    if (!name.trim() || !canAdd) return;
    onAdd(name);
    close();
  };
  return (
    <div className="account-group" ref={group.ref} data-focused={group.focused || undefined}>
      <div className="account-group-head">
        <span className="tool-badge" style={{ color: info.color, background: `${info.color}18` }} aria-hidden>
          {info.short}
        </span>
        <h2>{info.label}</h2>
        {/* The tool's default account is listed too. */}
        <span className="muted small">{counted(accounts.length + 1, 'conta', 'contas')}</span>
        <button type="button" className="btn-secondary" onClick={() => setAdding(true)}>
          Adicionar conta
        </button>
      </div>
      {adding && (
        <div className="field-row account-add">
          <input
            autoFocus
            aria-label={`Nome da conta ${info.label}`}
            placeholder="Nome da conta, ex.: pessoal, trabalho"
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (isCommitEnter(event)) add();
              if (event.key !== 'Escape') return;
              // The window's Escape would close the settings too.
              event.preventDefault();
              close();
            }}
          />
          <button type="button" className="btn-primary" disabled={!name.trim() || !canAdd} onClick={add}>
            Adicionar
          </button>
          <button type="button" className="btn-secondary" onClick={close}>
            Cancelar
          </button>
        </div>
      )}
      {/* Never empty: the default account is one of the group's, so there is
          no "no account" line under it. */}
      <ul className="account-list">
        <AccountRow account={standard} view={actions.views[standard.id] ?? EMPTY_VIEW} actions={actions} />
        {accounts.map((account) => (
          <AccountRow
            key={account.id}
            account={account}
            view={actions.views[account.id] ?? EMPTY_VIEW}
            actions={actions}
            armed={armed === account.id}
            onArm={(on) => setArmed((current) => (on ? account.id : current === account.id ? null : current))}
            onRemove={() => {
              setArmed(null);
              onRemove(account);
            }}
          />
        ))}
      </ul>
    </div>
  );
}
