// The Cursor account of this computer as "Contas" shows it.

export interface CursorStatus {
  installed: boolean;
  loggedIn: boolean;
  detail: string;
  // The command line that installs the Cursor CLI.
  install: string;
  usageUrl: string;
}

export interface CursorView {
  status: CursorStatus | null;
  loading: boolean;
  loggingIn: boolean;
  error: string;
}

export const CURSOR_START: CursorView = { status: null, loading: false, loggingIn: false, error: '' };

export const LOGIN_NOT_DONE = 'O login não foi concluído. Tente de novo.';

export function cursorStateText({ status, loading, loggingIn }: CursorView): string {
  if (loggingIn) return 'Aguardando autorização no navegador';
  if (!status && loading) return 'Verificando…';
  if (status && !status.installed) return 'Cursor CLI não instalado';
  if (status?.loggedIn) return status.detail || 'Conectada';
  return 'Não conectada';
}
