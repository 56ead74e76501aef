// Command-line tool accounts, Cursor, OpenCode keys and AI providers.
import { invoke } from './bridge';
import { invokeWithChannel } from './channel_call';

export interface ProviderInput {
  id: string;
  name: string;
  baseUrl: string;
  model: string;
}

type AccountTool = 'claude' | 'codex';

// A saved account as the back end picks among them: its folder and name.
export interface PoolAccount {
  dir: string;
  name: string;
}

export interface AccountStatus {
  loggedIn: boolean;
  // Shown for a logged-in account: its e-mail and plan.
  detail: string;
}

export interface UsageWindow {
  id: string;
  label: string;
  usedPercent: number;
}

export interface AccountUsage {
  limits: { windows?: UsageWindow[] } | null;
  error: string | null;
  peak: number | null;
  blocked: boolean;
}

// What a running login says on its channel; "done" is its last message.
export type LoginMessage =
  | { type: 'url'; url: string }
  | { type: 'code' }
  // `said`: the tool's last words when the login failed.
  | { type: 'done'; ok: boolean; status: AccountStatus | null; said?: string };

export const account_status = (tool: AccountTool, dir: string) => invoke<AccountStatus>('account_status', { tool, dir });
export const account_usage = (tool: AccountTool, dir: string) => invoke<AccountUsage>('account_usage', { tool, dir });
export const account_logout = (tool: AccountTool, dir: string) => invoke<void>('account_logout', { tool, dir });
// The call answers once the login started; its messages come later, so the
// caller closes the channel after "done".
export const account_login = (tool: AccountTool, dir: string, onMessage: (message: LoginMessage) => void) =>
  invokeWithChannel<void, LoginMessage>('account_login', { tool, dir }, onMessage, false);
export const account_login_code = (dir: string, code: string) => invoke<void>('account_login_code', { dir, code });
export const account_login_cancel = (dir: string) => invoke<void>('account_login_cancel', { dir });

export const cursor_models = <Models>() => invoke<Models>('cursor_models');
export const cursor_account_status = <Status>() => invoke<Status>('cursor_account_status');
export const cursor_account_login = <Status>() => invoke<Status>('cursor_account_login');
export const cursor_account_login_cancel = () => invoke<void>('cursor_account_login_cancel');
export const cursor_account_logout = <Status>() => invoke<Status>('cursor_account_logout');

export interface KeyedProvider {
  id: string;
  name: string;
}

export const opencode_catalog = <Catalog>() => invoke<Catalog>('opencode_catalog');
export const opencode_keys_list = () => invoke<KeyedProvider[]>('opencode_keys_list');
export const opencode_key_save = (id: string, name: string, key: string) =>
  invoke<KeyedProvider[]>('opencode_key_save', { id, name, key });
export const opencode_key_delete = (id: string) => invoke<KeyedProvider[]>('opencode_key_delete', { id });

export interface ProviderListing extends ProviderInput {
  hasKey: boolean;
}

// An empty key field sends no key: the saved one is kept (and used where it belongs).
const typedKey = (key: string) => (key === '' ? null : key);

export const ai_providers_list = () => invoke<ProviderListing[]>('ai_providers_list');
export const ai_provider_save = (provider: ProviderInput, key: string) =>
  invoke<ProviderListing>('ai_provider_save', { provider, key: typedKey(key) });
export const ai_provider_test = (provider: ProviderInput, key: string) =>
  invoke<string>('ai_provider_test', { provider, key: typedKey(key) });
export const ai_provider_models = (provider: ProviderInput, key: string) =>
  invoke<string[]>('ai_provider_models', { provider, key: typedKey(key) });
export const ai_provider_delete = (id: string) => invoke<void>('ai_provider_delete', { id });
