// A running browser login of one account: what to do in the browser, the code
// field when the tool waits for one, and the login page's link.
import { Copy } from 'lucide-react';
import type { LoginState } from '../../core/accounts/account_view';
import { safeLinkUrl } from '../../core/agent/safe_url';
import { errorText } from '../../core/error_text';
import type { CliAccount } from '../../core/model/types';
import { showToast } from '../../core/notifications/toasts';
import { useAppStore } from '../app_context';
import type { AccountActions } from './use_account_views';
import { isCommitEnter } from '../common/enter_commits';

interface Props {
  account: CliAccount;
  login: LoginState;
  actions: AccountActions;
}

export function AccountLogin({ account, login, actions }: Props) {
  const store = useAppStore();
  const url = safeLinkUrl(login.url);
  const canSend = login.code.trim() !== '' && !login.sending;
  const send = () => canSend && void actions.sendCode(account, login.code);
  const copy = () =>
    navigator.clipboard.writeText(url).catch((error) => showToast(store, `Não foi possível copiar o link: ${errorText(error)}`, 'error'));
  return (
    <div className="account-login">
      <p className="muted small">
        Autorize no navegador que abrimos.
        {account.tool === 'claude' ? ' Depois, copie o código que a página mostrar e cole aqui.' : ' Ao concluir, a conta conecta sozinha.'}
      </p>
      {login.askCode && (
        <div className="field-row">
          <input
            aria-label="Código de autorização"
            placeholder="Cole o código de autenticação"
            value={login.code}
            onChange={(event) => actions.typeCode(account, event.target.value)}
            onKeyDown={(event) => {
              if (!isCommitEnter(event)) return;
              event.preventDefault();
              send();
            }}
          />
          <button type="button" className="btn-primary" disabled={!canSend} onClick={send}>
            {login.sending ? 'Enviando…' : 'Enviar código'}
          </button>
        </div>
      )}
      {login.checkingCode && (
        <p className="muted small" role="status">
          Verificando o código…
        </p>
      )}
      {url && (
        <div className="account-login-link">
          <a href={url} target="_blank" rel="noopener noreferrer">
            Abrir a página de login de novo
          </a>
          <button type="button" className="icon-button" title="Copiar link" aria-label="Copiar link de login" onClick={() => void copy()}>
            <Copy size={13} aria-hidden />
          </button>
        </div>
      )}
    </div>
  );
}
