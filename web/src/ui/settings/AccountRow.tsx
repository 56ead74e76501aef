// One saved account in "Contas": its login state and usage, and its actions.
import { RefreshCw, Trash2 } from 'lucide-react';
import { accountFolderText, accountStateText, rowWindows, usageProblem, type AccountView } from '../../core/accounts/account_view';
import { isShell } from '../../core/commands/bridge';
import type { CliAccount } from '../../core/model/types';
import { UsageMeter } from '../common/UsageMeter';
import { AccountLogin } from './AccountLogin';
import type { AccountActions } from './use_account_views';

interface Props {
  account: CliAccount;
  view: AccountView;
  actions: AccountActions;
  // The remove button waits for its second press; without onRemove there is
  // none (the tool's own login).
  armed?: boolean;
  onArm?: (armed: boolean) => void;
  onRemove?: () => void;
}

export function AccountRow({ account, view, actions, armed = false, onArm = () => {}, onRemove }: Props) {
  const loggedIn = view.status?.loggedIn === true;
  const problem = usageProblem(view);
  return (
    <li className="account-row">
      <span className={`account-dot${loggedIn ? ' on' : ''}${view.login ? ' waiting' : ''}`} aria-hidden />
      <div className="account-main">
        <div className="account-line">
          <strong title={accountFolderText(account)}>{account.name}</strong>
          <span className="muted">{accountStateText(view)}</span>
          {view.usage?.blocked && <span className="badge danger">no limite</span>}
        </div>
        {rowWindows(view).map((window) => (
          <UsageMeter key={window.id} window={window} />
        ))}
        {problem && <p className="muted small">Uso indisponível: {problem}</p>}
        {view.login && <AccountLogin account={account} login={view.login} actions={actions} />}
        {view.error && <p className="account-error">{view.error}</p>}
      </div>
      <div className="account-actions">
        <button
          type="button"
          className={`icon-button${view.checking ? ' turning' : ''}`}
          aria-label={`Atualizar ${account.name}`}
          title="Atualizar login e uso"
          onClick={() => void actions.refresh(account)}
        >
          <RefreshCw size={13} aria-hidden />
        </button>
        {view.login ? (
          <button type="button" className="btn-secondary" onClick={() => void actions.cancelLogin(account)}>
            Cancelar
          </button>
        ) : loggedIn ? (
          <button type="button" className="btn-secondary" onClick={() => void actions.logout(account)}>
            Sair
          </button>
        ) : (
          <button type="button" className="btn-primary" disabled={!isShell() || view.checking} onClick={() => actions.login(account)}>
            Entrar
          </button>
        )}
        {onRemove && (
          <button
            type="button"
            className={`icon-button${armed ? ' armed' : ''}`}
            aria-label={`Remover conta ${account.name}`}
            title={armed ? 'Clique de novo para remover' : 'Remover conta'}
            onClick={() => (armed ? onRemove() : onArm(true))}
            onMouseLeave={() => onArm(false)}
            onBlur={() => onArm(false)}
          >
            <Trash2 size={13} aria-hidden />
          </button>
        )}
      </div>
    </li>
  );
}
