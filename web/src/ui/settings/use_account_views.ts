// The "Contas" settings' reading of each account: status and usage, login,
// code, cancel and logout through the back end's account commands. Nothing
// here outlives the section: a login that runs on goes on in the back end.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isShell, type Channel } from '../../core/commands/bridge';
import {
  account_login,
  account_login_cancel,
  account_login_code,
  account_logout,
  account_status,
  account_usage,
  type LoginMessage,
} from '../../core/commands/accounts';
import {
  EMPTY_VIEW,
  LOGIN_FAILED,
  loginAfter,
  loginFailure,
  loginStarted,
  loginToolLabel,
  type AccountView,
  type LoginState,
} from '../../core/accounts/account_view';
import { errorText } from '../../core/error_text';
import type { CliAccount } from '../../core/model/types';
import { openLoginTab } from './login_tab';

type Change = Partial<AccountView> | ((view: AccountView) => Partial<AccountView>);

export interface AccountActions {
  views: Record<string, AccountView>;
  // `error` is what the action that asked for the reading left to show.
  refresh: (account: CliAccount, error?: string) => Promise<void>;
  login: (account: CliAccount) => void;
  typeCode: (account: CliAccount, code: string) => void;
  sendCode: (account: CliAccount, code: string) => Promise<void>;
  // True once the back end ended the login.
  cancelLogin: (account: CliAccount) => Promise<boolean>;
  logout: (account: CliAccount) => Promise<void>;
}

export function useAccountViews(accounts: readonly CliAccount[]): AccountActions {
  const [views, setViews] = useState<Record<string, AccountView>>({});
  const shown = useRef(true);
  // The latest reading of each account: an earlier one's answers are dropped.
  const readings = useRef(new Map<string, number>());
  // The channel of each running login; messages of another are dropped.
  const logins = useRef(new Map<string, Channel<LoginMessage>>());

  const patch = useCallback((id: string, change: Change) => {
    if (!shown.current) return;
    setViews((all) => {
      const view = all[id] ?? EMPTY_VIEW;
      return { ...all, [id]: { ...view, ...(typeof change === 'function' ? change(view) : change) } };
    });
  }, []);
  const patchLogin = useCallback(
    (id: string, change: Partial<LoginState>) => patch(id, (view) => ({ login: view.login && { ...view.login, ...change } })),
    [patch],
  );

  const refresh = useCallback(
    async (account: CliAccount, error = '') => {
      patch(account.id, { error });
      if (!isShell()) return;
      const reading = (readings.current.get(account.id) ?? 0) + 1;
      readings.current.set(account.id, reading);
      const latest = () => readings.current.get(account.id) === reading;
      patch(account.id, { checking: true });
      try {
        const status = await account_status(account.tool, account.configDir);
        if (!latest()) return;
        patch(account.id, status.loggedIn ? { status } : { status, usage: null });
        if (!status.loggedIn) return;
        const usage = await account_usage(account.tool, account.configDir);
        if (latest()) patch(account.id, { usage });
      } catch (failure) {
        if (latest()) patch(account.id, { error: errorText(failure) });
      } finally {
        if (latest()) patch(account.id, { checking: false, checked: true });
      }
    },
    [patch],
  );

  // Closes the login's channel; true when it was the account's running one.
  const endLogin = useCallback((id: string, channel?: Channel<LoginMessage>) => {
    const running = logins.current.get(id);
    if (!running || (channel && running !== channel)) return false;
    running.close();
    logins.current.delete(id);
    return true;
  }, []);

  const login = useCallback(
    (account: CliAccount) => {
      endLogin(account.id);
      const tab = openLoginTab(loginToolLabel(account.tool));
      patch(account.id, { login: loginStarted(account.tool), error: '' });
      const { result, channel } = account_login(account.tool, account.configDir, (message) => {
        if (logins.current.get(account.id) !== channel) return;
        if (message.type === 'url' || message.type === 'code') {
          if (message.type === 'url') tab.show(message.url);
          patch(account.id, (view) => ({ login: view.login && loginAfter(view.login, message) }));
          return;
        }
        tab.close();
        endLogin(account.id, channel);
        patch(account.id, (view) => ({ login: null, status: message.status ?? view.status }));
        void refresh(account, message.ok === true ? '' : loginFailure(account.tool, message.said));
      });
      logins.current.set(account.id, channel);
      // A new connection has no end of this channel: the login's result would never come.
      channel.onreconnect = () => {
        tab.close();
        if (!endLogin(account.id, channel)) return;
        patch(account.id, { login: null });
        void refresh(account, LOGIN_FAILED);
      };
      result.catch((failure) => {
        tab.close();
        if (!endLogin(account.id, channel)) return;
        patch(account.id, { login: null, error: errorText(failure) });
      });
    },
    [endLogin, patch, refresh],
  );

  const typeCode = useCallback((account: CliAccount, code: string) => patchLogin(account.id, { code }), [patchLogin]);

  const sendCode = useCallback(
    async (account: CliAccount, code: string) => {
      patchLogin(account.id, { sending: true });
      try {
        await account_login_code(account.configDir, code.trim());
        patchLogin(account.id, { code: '', sending: false, checkingCode: true });
      } catch (failure) {
        patchLogin(account.id, { sending: false });
        patch(account.id, { error: errorText(failure) });
      }
    },
    [patch, patchLogin],
  );

  // The login's end says nothing more: the user ended it.
  const cancelLogin = useCallback(
    async (account: CliAccount) => {
      endLogin(account.id);
      patch(account.id, { login: null });
      try {
        await account_login_cancel(account.configDir);
        return true;
      } catch (failure) {
        patch(account.id, { error: errorText(failure) });
        return false;
      }
    },
    [endLogin, patch],
  );

  const logout = useCallback(
    async (account: CliAccount) => {
      let error = '';
      try {
        await account_logout(account.tool, account.configDir);
      } catch (failure) {
        error = errorText(failure);
      }
      await refresh(account, error);
    },
    [refresh],
  );

  // Read on opening and whenever accounts come or go.
  const readFor = useRef('');
  useEffect(() => {
    const ids = accounts.map((account) => account.id).join('\n');
    if (ids === readFor.current) return;
    readFor.current = ids;
    accounts.forEach((account) => void refresh(account));
  }, [accounts, refresh]);

  useEffect(() => {
    const running = logins.current;
    shown.current = true;
    return () => {
      shown.current = false;
      running.forEach((channel) => channel.close());
      running.clear();
    };
  }, []);

  return { views, refresh, login, typeCode, sendCode, cancelLogin, logout };
}
