// "Contas": the Cursor account of this computer, read and changed through the
// Cursor CLI by the back end.
import { Copy, RefreshCw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { CURSOR_START, cursorStateText, LOGIN_NOT_DONE, type CursorStatus, type CursorView } from '../../core/accounts/cursor_view';
import { safeLinkUrl } from '../../core/agent/safe_url';
import { isShell } from '../../core/commands/bridge';
import { cursor_account_login, cursor_account_login_cancel, cursor_account_logout, cursor_account_status } from '../../core/commands/accounts';
import { toolInfo } from '../../core/constants';
import { errorText } from '../../core/error_text';
import { showToast } from '../../core/notifications/toasts';
import { useAppStore } from '../app_context';
import { useFocusedGroup } from './use_focused_group';

export function CursorAccountRow() {
  const store = useAppStore();
  const group = useFocusedGroup<HTMLDivElement>('cursor');
  const [view, setView] = useState<CursorView>(CURSOR_START);
  // Answers that come after the section closed reach no screen.
  const shown = useRef(true);
  const update = (change: Partial<CursorView>) => shown.current && setView((current) => ({ ...current, ...change }));
  const failed = (error: unknown) => update({ error: errorText(error) });

  const refresh = () => {
    update({ loading: true, error: '' });
    cursor_account_status<CursorStatus>()
      .then((status) => update({ status }), failed)
      .finally(() => update({ loading: false }));
  };
  useEffect(() => {
    shown.current = true;
    refresh();
    return () => {
      shown.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read once as the section opens
  }, []);

  const login = () => {
    update({ loggingIn: true, error: '' });
    cursor_account_login<CursorStatus & { ok: boolean }>()
      .then(({ ok, ...status }) => update({ status, error: ok === true ? '' : LOGIN_NOT_DONE }), failed)
      .finally(() => update({ loggingIn: false }));
  };
  const cancel = () => void cursor_account_login_cancel().catch(failed);
  const logout = () => {
    update({ error: '' });
    cursor_account_logout<CursorStatus>().then((status) => update({ status }), failed);
  };
  const copyInstall = (command: string) =>
    navigator.clipboard.writeText(command).catch((error) => showToast(store, `Não foi possível copiar o comando: ${errorText(error)}`, 'error'));

  const { status, loggingIn } = view;
  const info = toolInfo('cursor')!;
  const usageUrl = status?.loggedIn ? safeLinkUrl(status.usageUrl) : '';
  return (
    <div className="account-group" ref={group.ref} data-focused={group.focused || undefined}>
      <div className="account-group-head">
        <span className="tool-badge" style={{ color: info.color, background: `${info.color}18` }} aria-hidden>
          {info.short}
        </span>
        <h2>Cursor CLI</h2>
        <span className="muted small">conta deste computador</span>
      </div>
      <ul className="account-list">
        <li className="account-row">
          <span className={`account-dot${status?.loggedIn ? ' on' : ''}${loggingIn ? ' waiting' : ''}`} aria-hidden />
          <div className="account-main">
            <div className="account-line">
              <strong>Conta do Cursor</strong>
              <span className="muted">{cursorStateText(view)}</span>
            </div>
            {status && !status.installed && (
              <div className="account-login">
                <p className="muted small">Instale o Cursor CLI no terminal e depois clique em atualizar:</p>
                <div className="account-login-link">
                  <code>{status.install}</code>
                  <button
                    type="button"
                    className="icon-button"
                    title="Copiar comando"
                    aria-label="Copiar comando de instalação do Cursor CLI"
                    onClick={() => void copyInstall(status.install)}
                  >
                    <Copy size={13} aria-hidden />
                  </button>
                </div>
              </div>
            )}
            {loggingIn && <p className="muted small">Autorize no navegador que o Cursor abriu. Ao concluir, a conta conecta sozinha.</p>}
            {usageUrl && (
              <p className="muted small">
                O uso e os limites do plano ficam no painel do Cursor.{' '}
                <a href={usageUrl} target="_blank" rel="noopener noreferrer">
                  Ver uso
                </a>
              </p>
            )}
            {view.error && <p className="account-error">{view.error}</p>}
          </div>
          <div className="account-actions">
            <button
              type="button"
              className={`icon-button${view.loading ? ' turning' : ''}`}
              aria-label="Atualizar conta do Cursor"
              title="Atualizar login e plano"
              onClick={refresh}
            >
              <RefreshCw size={13} aria-hidden />
            </button>
            {loggingIn ? (
              <button type="button" className="btn-secondary" onClick={cancel}>
                Cancelar
              </button>
            ) : status?.loggedIn ? (
              <button type="button" className="btn-secondary" title="Sai da conta do Cursor neste computador, inclusive fora do Kestrova" onClick={logout}>
                Sair do Cursor
              </button>
            ) : (
              <button
                type="button"
                className="btn-primary"
                disabled={!isShell() || view.loading || !status?.installed}
                onClick={login}
              >
                Entrar
              </button>
            )}
          </div>
        </li>
      </ul>
    </div>
  );
}
