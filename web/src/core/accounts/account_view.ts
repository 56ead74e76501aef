// What the "Contas" settings show for one account while they are open: its
// status and usage as last read, and its login while one runs.
import type { AccountStatus, AccountUsage, LoginMessage, UsageWindow } from '../commands/accounts';
import type { CliAccount } from '../model/types';

export interface LoginState {
  // The login page's address, once the tool showed it.
  url: string;
  // The code field is shown.
  askCode: boolean;
  code: string;
  sending: boolean;
  // The code went to the tool, which has not answered yet.
  checkingCode: boolean;
}

export interface AccountView {
  // A status read is running.
  checking: boolean;
  // A status read has ended at least once.
  checked: boolean;
  status: AccountStatus | null;
  usage: AccountUsage | null;
  error: string;
  login: LoginState | null;
}

export const EMPTY_VIEW: AccountView = { checking: false, checked: false, status: null, usage: null, error: '', login: null };

export const LOGIN_FAILED = 'O login não foi concluído. Tente de novo.';
export const LOGIN_WAITING = 'Aguardando autorização no navegador';

// How many usage windows a row shows.
const ROW_WINDOWS = 3;

// Claude Code asks for the code the login page shows; Codex only if it says so.
export const loginStarted = (tool: CliAccount['tool']): LoginState => ({
  url: '',
  askCode: tool === 'claude',
  code: '',
  sending: false,
  checkingCode: false,
});

const LOGIN_TOOLS: Record<CliAccount['tool'], string> = { claude: 'Claude Code', codex: 'Codex' };

// The tool as the login's words name it.
export const loginToolLabel = (tool: CliAccount['tool']): string => LOGIN_TOOLS[tool];

// Why a login ended without an account: the tool's own words behind ours.
export const loginFailure = (tool: CliAccount['tool'], said = ''): string =>
  said.trim() ? `O ${LOGIN_TOOLS[tool]} recusou o login: ${said.trim()}` : LOGIN_FAILED;

// The login after one of its messages other than the last.
export function loginAfter(login: LoginState, message: Exclude<LoginMessage, { type: 'done' }>): LoginState {
  return message.type === 'url' ? { ...login, url: message.url } : { ...login, askCode: true };
}

export function accountStateText(view: AccountView): string {
  if (view.login) return LOGIN_WAITING;
  if (view.status?.loggedIn) return view.status.detail || 'Conectada';
  if (view.checking && !view.checked) return 'Verificando…';
  return 'Não conectada';
}

// The windows a row shows: only for a logged-in account.
export function rowWindows(view: AccountView): UsageWindow[] {
  return view.status?.loggedIn ? (view.usage?.limits?.windows ?? []).slice(0, ROW_WINDOWS) : [];
}

// Why a logged-in account shows no windows, or empty.
export function usageProblem(view: AccountView): string {
  if (!view.status?.loggedIn || rowWindows(view).length > 0) return '';
  return view.usage?.error ?? '';
}

// The tool's own login in its default folder ("Conta padrão da CLI"): the
// one new instances use. Listed first in its group and never removed.
export const defaultCliAccount = (tool: CliAccount['tool']): CliAccount => ({
  id: `default-${tool}`,
  tool,
  name: 'Conta padrão da CLI',
  configDir: '',
});

// Where a row's folder tooltip points for the default account.
export const accountFolderText = (account: CliAccount): string => account.configDir || `~/.${account.tool} (pasta padrão)`;
