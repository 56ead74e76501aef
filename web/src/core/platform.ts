// The one platform detection of the interface and what follows from it: shells,
// their names and the credential vault's name.

export type Platform = 'windows' | 'macos' | 'linux';
export type Shell = 'zsh' | 'powershell' | 'bash';

export function detectPlatform(userAgent: string | undefined): Platform {
  if (!userAgent) return 'windows';
  if (/windows/i.test(userAgent)) return 'windows';
  if (/macintosh|mac os x/i.test(userAgent)) return 'macos';
  return 'linux';
}

// The page's platform, set once as it starts from the web view's user agent;
// until then, and in tests, an unknown agent's.
let current: Platform = detectPlatform(undefined);

export function platformSet(on: Platform): void {
  current = on;
}

export const platform = (): Platform => current;

const DEFAULT_SHELLS: Record<Platform, Shell> = { windows: 'powershell', macos: 'zsh', linux: 'bash' };

export function defaultShell(on: Platform = platform()): Shell {
  return DEFAULT_SHELLS[on];
}

// The shell a stored value runs as here; the stored value itself is kept.
export function normalizeShell(stored: string | undefined, on: Platform = platform()): string {
  if (!stored) return defaultShell(on);
  if (on === 'windows' ? stored === 'bash' : stored === 'powershell') return defaultShell(on);
  return stored;
}

const SHELL_NAMES: Record<Shell, string> = { zsh: 'Zsh', bash: 'Bash', powershell: 'PowerShell' };

export function shellDisplayName(stored: string | undefined, on: Platform = platform()): string {
  const shell = normalizeShell(stored, on);
  return SHELL_NAMES[shell as Shell] ?? shell;
}

export function shellMetaName(stored: string | undefined, on: Platform = platform()): string {
  const shell = normalizeShell(stored, on);
  if (shell === 'zsh') return on === 'windows' ? 'zsh · Ubuntu' : 'zsh';
  return shell === 'powershell' ? 'PowerShell' : shell;
}

export function shellOptions(on: Platform = platform()) {
  return on === 'windows'
    ? [
        { value: 'zsh', label: 'Zsh', description: 'No Ubuntu (WSL), com o prompt do Kestrova' },
        { value: 'powershell', label: 'PowerShell', description: 'No Windows' },
      ]
    : [
        { value: 'zsh', label: 'Zsh', description: 'Com o prompt do Kestrova' },
        { value: 'bash', label: 'Bash', description: 'O bash do sistema' },
      ];
}

const VAULT_NAMES: Record<Platform, { short: string; long: string }> = {
  windows: { short: 'cofre do Windows', long: 'Gerenciador de Credenciais do Windows' },
  macos: { short: 'Keychain do macOS', long: 'Keychain do macOS' },
  linux: { short: 'chaveiro do sistema', long: 'chaveiro do sistema (Secret Service)' },
};

export function vaultName(on: Platform = platform()) {
  return VAULT_NAMES[on];
}

const FILE_MANAGERS: Record<Platform, { open: string; hint: string; example: string }> = {
  windows: { open: 'Abrir no Explorer', hint: 'Clique duas vezes para abrir no Explorer', example: 'C:\\Docs\\cliente-x' },
  macos: { open: 'Abrir no Finder', hint: 'Clique duas vezes para abrir no Finder', example: '/Users/voce/Docs/cliente-x' },
  linux: {
    open: 'Abrir no gerenciador de arquivos',
    hint: 'Clique duas vezes para abrir no gerenciador de arquivos',
    example: '/home/voce/Docs/cliente-x',
  },
};

// The system file manager's wording and an example path for the folder card.
export function fileManager(on: Platform = platform()) {
  return FILE_MANAGERS[on];
}

const NOTIFICATION_SETTINGS: Record<Platform, string> = {
  windows: 'em Configurações → Sistema → Notificações',
  macos: 'em Ajustes do Sistema → Notificações',
  linux: 'nas configurações de notificações do sistema',
};

// Where the system lets the user allow the program's notifications.
export function notificationSettings(on: Platform = platform()): string {
  return NOTIFICATION_SETTINGS[on];
}
